// portal-stub: a local HTTPS stand-in for the procurement portal, for the tests and the demo.
//
// It serves the extended search from a data-set folder and notice pages by their path, speaks
// TLS 1.2 only, insists on a client certificate signed by the test CA, can inject faults per URL
// and logs every request with its start and end time.
//
// Data-set folder:
//   search.tsv   phrase <TAB> notice link <TAB> price as the list shows it
//                [<TAB> publication date DD.MM.YYYY]   (one result entry; with a date it is
//                listed only when the search's publishDateFrom/To take it in)
//   ceiling      optional: one number, the most rows one search lists; past them the list
//                repeats its last page, as the portal does past 5,000
//   notices.tsv  request target (path?query) <TAB> file in the folder       (one notice page)
//   faults.tsv   request target, or a prefix ending in "*" <TAB> fault [xN]
//                faults: "status CODE", "redirect TARGET", "stall SECONDS", "cut",
//                "file NAME" (that file of the folder as the answer, e.g. a result page whose
//                paginator points back), "huge MB" (a body of MB megabytes with its
//                Content-Length), "huge-chunked MB" (the same without a length),
//                "drip BYTES" (a body of BYTES bytes per second that never ends),
//                "busy SECONDS" (503 with Retry-After: SECONDS);
//                "xN" applies the fault to the first N matching requests only.
// Lines starting with "#" are comments.
//
// --connection-log FILE gets one line per TLS handshake begun, so a test can tell that a host
// was never even contacted.

#include <httplib.h>
#include <openssl/ssl.h>
#include <sys/prctl.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

struct Options {
    std::string data, cert, key, clientCa, log, portFile, connectionLog;
    int port = 0;
    int perPage = 50;
};

struct Entry {
    std::string link, price;
    int date = 0; // yyyymmdd; 0: listed whatever the dates asked for
};

// "DD.MM.YYYY" as yyyymmdd; 0 for anything else.
int DateKey(const std::string &text) {
    int d = 0, m = 0, y = 0;
    if (text.size() != 10 || std::sscanf(text.c_str(), "%2d.%2d.%4d", &d, &m, &y) != 3)
        return 0;
    return y * 10000 + m * 100 + d;
}

struct Fault {
    std::string kind, argument;
    int remaining = -1; // -1: every time
};

std::vector<std::vector<std::string>> ReadTsv(const std::string &path) {
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields;
        std::stringstream ss(line);
        std::string field;
        while (std::getline(ss, field, '\t'))
            fields.push_back(field);
        rows.push_back(fields);
    }
    return rows;
}

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

double NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

class Portal {
  public:
    explicit Portal(const Options &o) : m_options(o) {
        for (const auto &row : ReadTsv(o.data + "/search.tsv")) {
            if (row.size() >= 2)
                m_search[row[0]].push_back({row[1], row.size() > 2 ? row[2] : std::string(),
                                            row.size() > 3 ? DateKey(row[3]) : 0});
        }
        for (const auto &row : ReadTsv(o.data + "/notices.tsv")) {
            if (row.size() >= 2)
                m_notices[row[0]] = o.data + "/" + row[1];
        }
        for (const auto &row : ReadTsv(o.data + "/faults.tsv")) {
            if (row.size() < 2)
                continue;
            Fault f;
            std::stringstream ss(row[1]);
            ss >> f.kind >> f.argument;
            std::string times;
            if (f.kind == "cut")
                times = f.argument, f.argument.clear();
            else
                ss >> times;
            if (times.size() > 1 && times[0] == 'x')
                f.remaining = std::stoi(times.substr(1));
            m_faults.push_back({row[0], f});
        }
        if (!o.log.empty())
            m_log.open(o.log, std::ios::app);
        std::ifstream ceiling(o.data + "/ceiling");
        ceiling >> m_ceiling;
    }

    void Handle(const httplib::Request &req, httplib::Response &res) {
        if (ApplyFault(req, res))
            return;
        if (req.path == "/epz/order/extendedsearch/results.html") {
            res.set_content(ResultPage(req.get_param_value("searchString"),
                                       std::atoi(req.get_param_value("pageNumber").c_str()),
                                       DateKey(req.get_param_value("publishDateFrom")),
                                       DateKey(req.get_param_value("publishDateTo"))),
                            "text/html; charset=utf-8");
            return;
        }
        const auto notice = m_notices.find(req.target);
        if (notice != m_notices.end()) {
            res.set_content(ReadFile(notice->second), "text/html; charset=utf-8");
            return;
        }
        res.status = 404;
        res.set_content("<html><body>Страница не найдена</body></html>",
                        "text/html; charset=utf-8");
    }

    void Log(const httplib::Request &req, const httplib::Response &res, double start) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_log.is_open())
            return;
        char times[64];
        std::snprintf(times, sizeof times, "%.3f %.3f ", start, NowMs());
        m_log << times << res.status << ' ' << req.target << '\n';
        m_log.flush();
    }

  private:
    bool ApplyFault(const httplib::Request &req, httplib::Response &res) {
        Fault fault;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_faults.begin();
            for (; it != m_faults.end(); ++it) {
                const std::string &pattern = it->first;
                const bool prefix = !pattern.empty() && pattern.back() == '*';
                const bool match = prefix ? req.target.compare(0, pattern.size() - 1, pattern, 0,
                                                               pattern.size() - 1) == 0
                                          : req.target == pattern;
                if (match && it->second.remaining != 0)
                    break;
            }
            if (it == m_faults.end())
                return false;
            if (it->second.remaining > 0)
                --it->second.remaining;
            fault = it->second;
        }
        if (fault.kind == "status") {
            res.status = std::atoi(fault.argument.c_str());
            res.set_content("<html><body>status " + fault.argument + "</body></html>",
                            "text/html; charset=utf-8");
        } else if (fault.kind == "busy") {
            res.status = 503;
            res.set_header("Retry-After", fault.argument);
            res.set_content("<html><body>busy</body></html>", "text/html; charset=utf-8");
        } else if (fault.kind == "redirect") {
            res.set_redirect(fault.argument);
        } else if (fault.kind == "stall") {
            std::this_thread::sleep_for(std::chrono::seconds(std::atoi(fault.argument.c_str())));
            return false;
        } else if (fault.kind == "file") {
            res.set_content(ReadFile(m_options.data + "/" + fault.argument),
                            "text/html; charset=utf-8");
        } else if (fault.kind == "huge" || fault.kind == "huge-chunked") {
            // Generated block by block: the stand-in never holds more than one block.
            const size_t total = size_t(std::atoll(fault.argument.c_str())) << 20;
            const auto provide = [total](size_t offset, httplib::DataSink &sink) {
                static const std::string block(64 * 1024, 'x');
                if (offset >= total || !sink.is_writable())
                    return false;
                return sink.write(block.data(), std::min(block.size(), total - offset));
            };
            if (fault.kind == "huge")
                res.set_content_provider(total, "text/html",
                                         [provide](size_t offset, size_t, httplib::DataSink &sink) {
                                             return provide(offset, sink);
                                         });
            else
                res.set_chunked_content_provider(
                    "text/html", [provide, total](size_t offset, httplib::DataSink &sink) {
                        if (offset >= total) {
                            sink.done();
                            return true;
                        }
                        return provide(offset, sink);
                    });
        } else if (fault.kind == "drip") {
            // A few bytes a second: enough to keep any stall rule quiet, never the whole page.
            // Bounded all the same, so that a client that never gives up cannot keep a thread.
            const int perSecond = std::max(1, std::atoi(fault.argument.c_str()));
            res.set_chunked_content_provider(
                "text/html", [perSecond](size_t offset, httplib::DataSink &sink) {
                    if (offset >= size_t(perSecond) * 600 || !sink.is_writable())
                        return false;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1000 / perSecond));
                    return sink.write("x", 1);
                });
        } else if (fault.kind == "cut") {
            // Promise more than is sent, then drop the connection halfway.
            auto body = std::make_shared<std::string>(std::string(4096, 'x'));
            res.set_content_provider(body->size() * 2, "text/html",
                                     [body](size_t offset, size_t, httplib::DataSink &sink) {
                                         if (offset >= body->size())
                                             return false;
                                         sink.write(body->data(), body->size());
                                         return true;
                                     });
        } else {
            return false;
        }
        return true;
    }

    std::string ResultPage(const std::string &phrase, int page, int from, int to) {
        const auto found = m_search.find(phrase);
        std::vector<Entry> entries;
        if (found != m_search.end())
            for (const Entry &e : found->second)
                if (e.date == 0 || ((from == 0 || e.date >= from) && (to == 0 || e.date <= to)))
                    entries.push_back(e);
        if (entries.empty())
            return "<html><body><div class=\"search-results__noResults\">Поиск не дал "
                   "результатов</div></body></html>";
        const int perPage = std::max(1, m_options.perPage);
        const int total = int(entries.size());
        // Past the ceiling the list repeats its last page, still pointing to a next one.
        const int listed = m_ceiling > 0 ? std::min(total, m_ceiling) : total;
        const int pages = (listed + perPage - 1) / perPage;
        page = std::clamp(page, 1, pages);
        std::string html = "<html><head><meta charset=\"utf-8\"></head><body>\n"
                           "<div class=\"search-results__total\">" +
                           std::to_string(total) + " записей</div>\n";
        for (int i = (page - 1) * perPage; i < std::min<int>(page * perPage, listed); ++i) {
            html += "<div class=\"search-registry-entry-block box-shadow-search-input\">\n"
                    "<div class=\"registry-entry__header-mid__number\"><a href=\"" +
                    entries[i].link + "\" target=\"_blank\">№ " + std::to_string(i + 1) +
                    "</a></div>\n";
            if (!entries[i].price.empty())
                html += "<div class=\"price-block__value\">" + entries[i].price + "</div>\n";
            html += "</div>\n";
        }
        html +=
            "<ul class=\"pages\"><li class=\"page\"><a class=\"page__link page__link_active\">" +
            std::to_string(page) + "</a></li>";
        if (page * perPage < total) {
            html += "<li class=\"page\"><a class=\"page__link\" onclick=\"goToPage(" +
                    std::to_string(page + 1) + ")\">" + std::to_string(page + 1) +
                    "</a></li></ul>\n<a class=\"paginator-button\"><img "
                    "src=\"/epz/static/img/icons/arrow-prime.svg\" alt=\"\"></a>\n";
        } else {
            html += "</ul>\n";
        }
        return html + "</body></html>\n";
    }

    Options m_options;
    int m_ceiling = 0;
    std::map<std::string, std::vector<Entry>> m_search;
    std::map<std::string, std::string> m_notices;
    std::vector<std::pair<std::string, Fault>> m_faults;
    std::mutex m_mutex;
    std::ofstream m_log;
};

thread_local double RequestStart = 0;

// Where the TLS handshakes are counted; OpenSSL's info callback takes no context of ours.
std::FILE *ConnectionLog = nullptr;
std::mutex ConnectionLogMutex;

void OnTlsInfo(const SSL *, int where, int) {
    if (!(where & SSL_CB_HANDSHAKE_START) || !ConnectionLog)
        return;
    std::lock_guard<std::mutex> lock(ConnectionLogMutex);
    std::fprintf(ConnectionLog, "%.3f handshake\n", NowMs());
    std::fflush(ConnectionLog);
}

int Usage() {
    std::cerr << "usage: portal-stub --data DIR --cert FILE --key FILE --client-ca FILE\n"
                 "                   [--port N] [--port-file FILE] [--log FILE] [--per-page N]\n"
                 "                   [--connection-log FILE]\n";
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    // A test that crashes must not leave its stand-in running: go with the parent.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return Usage();
        const std::string value = argv[++i];
        if (arg == "--data")
            o.data = value;
        else if (arg == "--cert")
            o.cert = value;
        else if (arg == "--key")
            o.key = value;
        else if (arg == "--client-ca")
            o.clientCa = value;
        else if (arg == "--log")
            o.log = value;
        else if (arg == "--connection-log")
            o.connectionLog = value;
        else if (arg == "--port-file")
            o.portFile = value;
        else if (arg == "--port")
            o.port = std::atoi(value.c_str());
        else if (arg == "--per-page")
            o.perPage = std::atoi(value.c_str());
        else
            return Usage();
    }
    if (o.data.empty() || o.cert.empty() || o.key.empty() || o.clientCa.empty())
        return Usage();

    httplib::SSLServer server([&o](SSL_CTX &ctx) {
        SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION);
        SSL_CTX_set_max_proto_version(&ctx, TLS1_2_VERSION);
        if (SSL_CTX_use_certificate_chain_file(&ctx, o.cert.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(&ctx, o.key.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_load_verify_locations(&ctx, o.clientCa.c_str(), nullptr) != 1)
            return false;
        SSL_CTX_set_verify(&ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
        SSL_CTX_set_info_callback(&ctx, OnTlsInfo);
        return true;
    });
    if (!server.is_valid()) {
        std::cerr << "portal-stub: cannot load the certificates\n";
        return 1;
    }
    if (!o.connectionLog.empty())
        ConnectionLog = std::fopen(o.connectionLog.c_str(), "a");
    Portal portal(o);
    server.set_keep_alive_max_count(100000);
    // Headers and body go out in separate writes; without this each answer waits for the
    // client's delayed ACK.
    server.set_tcp_nodelay(true);
    server.set_keep_alive_timeout(30);
    server.set_pre_routing_handler([](const httplib::Request &, httplib::Response &) {
        RequestStart = NowMs();
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_logger([&portal](const httplib::Request &req, const httplib::Response &res) {
        portal.Log(req, res, RequestStart);
    });
    server.Get(".*", [&portal](const httplib::Request &req, httplib::Response &res) {
        portal.Handle(req, res);
    });

    const int port = o.port ? (server.bind_to_port("127.0.0.1", o.port) ? o.port : -1)
                            : server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::cerr << "portal-stub: cannot listen on 127.0.0.1\n";
        return 1;
    }
    if (!o.portFile.empty()) {
        std::ofstream(o.portFile + ".tmp") << port << '\n';
        std::rename((o.portFile + ".tmp").c_str(), o.portFile.c_str());
    }
    std::cout << "portal-stub listening on https://127.0.0.1:" << port << std::endl;
    return server.listen_after_bind() ? 0 : 1;
}
