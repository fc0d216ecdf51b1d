#pragma once

#include <QString>

#include <json/value.h>

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <string>

// What a test asked the service to do to the next calls of one action.
struct Fault {
    int remaining = -1; // calls still affected; -1 = until cleared
    int errCode = 0; // answer this err_code instead of working
    int httpStatus = 0; // answer this HTTP status instead of working
    int delayMs = 0; // wait before working
    qint64 dropAfterBytes = -1; // cut the connection after so many body bytes
    qint64 rateBytesPerSec = 0; // pace body bytes
    bool hasBody = false; // answer `body` verbatim instead of working
    std::string body;
    bool active() const { return remaining != 0; }
};

// Per-action call counters and injected faults; thread-safe. In memory only:
// a restart starts with no faults and zero counters.
class FaultPlan {
public:
    void count(const std::string& action);
    int counter(const std::string& action) const;
    Json::Value counters() const;
    void resetCounters();

    bool add(const std::string& action, const Json::Value& spec, QString* error);
    void clear(const std::string& action); // empty = all
    // The fault that applies to this call, consumed; an inactive Fault when none.
    Fault take(const std::string& action);

    qint64 clockOffset() const { return m_clockOffset.load(); }
    void setClockOffset(qint64 seconds) { m_clockOffset.store(seconds); }

private:
    mutable std::mutex m_mutex;
    std::map<std::string, int> m_counters;
    std::map<std::string, std::deque<Fault>> m_faults;
    std::atomic<qint64> m_clockOffset { 0 };
};
