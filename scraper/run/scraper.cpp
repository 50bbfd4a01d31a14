#include "scraper/run/scraper.h"

namespace foltrin {

TScraper::TScraper(RunInputs inputs, QObject *parent)
    : QThread(parent), m_run(std::move(inputs), m_signals, m_gate) {
    qRegisterMetaType<RunOutcome>();
}

TScraper::~TScraper() {
    // Never left running behind its front end: stopped, released if held, and waited for, so
    // that its end steps (file closed, log complete) are done when this returns.
    m_gate.RequestStop();
    wait();
}

void TScraper::run() {
    m_run.Execute();
}

} // namespace foltrin
