#include "scraper/net/curlglobal.h"

#include <curl/curl.h>

namespace foltrin {

namespace {
struct TCurlGlobal {
    TCurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~TCurlGlobal() { curl_global_cleanup(); }
    TCurlGlobal(const TCurlGlobal &) = delete;
    TCurlGlobal &operator=(const TCurlGlobal &) = delete;
};
} // namespace

void InitCurlOnce() {
    // A function's static is made once, and a second thread waits until it is.
    static TCurlGlobal global;
}

} // namespace foltrin
