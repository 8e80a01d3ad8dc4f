// The keyboard's log of what it received and what it did with it.
#include "device/device_log.h"

#include <cstdio>

namespace glyph::device {

std::string_view path_name(cable::Path path) {
    switch (path) {
        case cable::Path::Xt: return "xt";
        case cable::Path::At: return "at";
        case cable::Path::Model30: return "30";
    }
    return "?";
}

std::string_view kind_name(LogKind kind) {
    switch (kind) {
        case LogKind::Byte: return "byte";
        case LogKind::Command: return "command";
        case LogKind::Answer: return "answer";
        case LogKind::Error: return "error";
    }
    return "?";
}

std::string format_entry(LogEntry const& entry) {
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "%12.6f", static_cast<double>(entry.time.ns) / kSecond);
    std::string line = stamp;
    line += ' ';
    line += path_name(entry.path);
    line += ' ';
    line += kind_name(entry.kind);
    line.append(8 - kind_name(entry.kind).size(), ' ');
    line += entry.text;
    return line;
}

void DeviceLog::add(Time time, cable::Path path, LogKind kind, std::string text) {
    if (entries_.size() >= kCapacity) {
        // Drop the older half at once, so that a long run costs amortised constant time per entry.
        entries_.erase(entries_.begin(), entries_.begin() + kCapacity / 2);
        dropped_ += kCapacity / 2;
    }
    entries_.push_back(LogEntry{time, path, kind, std::move(text)});
}

std::vector<std::string> DeviceLog::texts(LogKind kind) const {
    std::vector<std::string> out;
    for (auto const& e : entries_)
        if (e.kind == kind) out.push_back(e.text);
    return out;
}

}  // namespace glyph::device
