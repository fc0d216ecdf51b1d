/*
 * Keeps per-action call counters and queues of injected faults, both under one mutex so that the
 * service's worker threads can share them. add checks a JSON spec field by field and appends a
 * Fault to the action's queue. take hands the front fault to one call, counting it down and
 * dropping it once spent, while a fault without a count stays at the front until cleared. Counting
 * and faults are separate: a handler calls count and then take for the same action, and neither
 * affects the other. The clock offset sits beside them but needs no lock.
 */
#include "FaultPlan.h"

#include <set>

void FaultPlan::count(const std::string& action)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    ++m_counters[action];
}

int FaultPlan::counter(const std::string& action) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto it = m_counters.find(action);
    return it == m_counters.end() ? 0 : it->second;
}

Json::Value FaultPlan::counters() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    Json::Value out(Json::objectValue);
    for (const auto& c : m_counters)
        out[c.first] = c.second;
    return out;
}

void FaultPlan::resetCounters()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_counters.clear();
}

namespace {

// An absent field succeeds and leaves *out as the caller set it, so the defaults in add survive. A
// present field must be integral and at least zero: "delay_ms": -5 or 2.5 fails with a message
// naming delay_ms.
bool readInt(const Json::Value& spec, const char* name, qint64* out, QString* error)
{
    if (!spec.isMember(name))
        return true;
    const Json::Value& v = spec[name];
    if (!v.isIntegral() || v.asInt64() < 0) {
        *error = QStringLiteral("%1 must be a non-negative integer").arg(QLatin1String(name));
        return false;
    }
    *out = v.asInt64();
    return true;
}

} // namespace

bool FaultPlan::add(const std::string& action, const Json::Value& spec, QString* error)
{
    if (action.empty()) {
        *error = QStringLiteral("no action");
        return false;
    }
    if (!spec.isObject()) {
        *error = QStringLiteral("fault must be an object");
        return false;
    }
    // Any other member name is refused, so a misspelt field such as "delay" fails the call rather
    // than being quietly ignored.
    static const std::set<std::string> known
        = { "count", "err_code", "http_status", "delay_ms", "drop_after_bytes", "rate_bytes_per_s", "body" };
    for (const std::string& name : spec.getMemberNames()) {
        if (!known.count(name)) {
            *error = QStringLiteral("unknown fault field %1").arg(QString::fromStdString(name));
            return false;
        }
    }
    if (spec.isMember("body") && !spec["body"].isString()) {
        *error = QStringLiteral("body must be a string");
        return false;
    }
    // -1 for count means every call until cleared; -1 for drop means the connection is never cut.
    // 0 elsewhere means that part of the fault does nothing.
    qint64 count = -1, errCode = 0, status = 0, delay = 0, drop = -1, rate = 0;
    if (!readInt(spec, "count", &count, error) || !readInt(spec, "err_code", &errCode, error)
        || !readInt(spec, "http_status", &status, error) || !readInt(spec, "delay_ms", &delay, error)
        || !readInt(spec, "drop_after_bytes", &drop, error)
        || !readInt(spec, "rate_bytes_per_s", &rate, error))
        return false;
    // A count of 0 would give remaining 0, which active() reads as no fault at all, so the fault
    // would do nothing; leaving count out gives -1 instead.
    if (spec.isMember("count") && count == 0) {
        *error = QStringLiteral("count must be at least 1 (leave it out for every call)");
        return false;
    }
    // 0 means no status override; any other value must lie in 100–599.
    if (status != 0 && (status < 100 || status > 599)) {
        *error = QStringLiteral("http_status out of range");
        return false;
    }
    Fault f;
    f.remaining = int(count);
    f.errCode = int(errCode);
    f.httpStatus = int(status);
    f.delayMs = int(delay);
    f.dropAfterBytes = spec.isMember("drop_after_bytes") ? drop : -1;
    f.rateBytesPerSec = rate;
    // hasBody keeps an explicit empty "body" apart from no body, since both leave body as an empty
    // string.
    f.hasBody = spec.isMember("body");
    f.body = spec["body"].asString();
    std::lock_guard<std::mutex> guard(m_mutex);
    m_faults[action].push_back(f);
    return true;
}

void FaultPlan::clear(const std::string& action)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // An empty action drops every queue; the counters are kept either way.
    if (action.empty())
        m_faults.clear();
    else
        m_faults.erase(action);
}

Fault FaultPlan::take(const std::string& action)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    Fault none;
    // remaining 0 makes the returned Fault inactive, which callers test with active().
    none.remaining = 0;
    const auto it = m_faults.find(action);
    if (it == m_faults.end() || it->second.empty())
        return none;
    Fault& front = it->second.front();
    Fault taken = front;
    // With count 2 the first take leaves 1 and the second makes 0 and pops it. A fault with
    // remaining -1 is never counted down or popped, so faults queued behind it for the same action
    // are reached only after clear.
    if (front.remaining > 0 && --front.remaining == 0)
        it->second.pop_front();
    // The copy always reports 1, so active() holds for the caller even when this call used up the
    // queued fault.
    taken.remaining = 1;
    return taken;
}
