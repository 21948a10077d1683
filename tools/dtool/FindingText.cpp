/*
 * Builds the text and JSON forms of an inspection by appending to a string. A negative index marks
 * a finding about the archive as a whole: the text line then says "archive" instead of an entry,
 * and the JSON has null for index and name. Strings taken from the archive go through Printable in
 * the one form and JsonString in the other.
 */
#include "FindingText.h"

#include <cstdio>

#include "Printable.h"

std::string FindingLine(const archive::Finding& f) {
    std::string line(archive::SeverityWord(f.severity));
    if (f.index < 0) {
        line += ": archive: ";
    } else {
        line += ": entry " + std::to_string(f.index) + " \"" + f.name + "\": ";
    }
    // The name, and the parts of it that the text quotes, come from the archive.
    return Printable(line + f.text);
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const char ch : text) {
        // Plain char may be signed: a UTF-8 byte such as 0xD0 would then be negative and pass for
        // a control character. As unsigned, bytes from 0x80 up reach the output unchanged.
        const auto c = static_cast<unsigned char>(ch);
        switch (ch) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += ch;
                }
        }
    }
    return out + "\"";
}

std::string InspectionJson(const std::string& path, const archive::ArchiveInspection& r) {
    std::string j = "{\n";
    j += "  \"file\": " + JsonString(path) + ",\n";
    j += "  \"size\": " + std::to_string(r.fileSize) + ",\n";
    if (r.format == 2)
        j += "  \"format\": 2,\n";
    // This is the count the archive declares, null when there is none; "entries" below is the
    // inspection's own count.
    j += "  \"entryCount\": " +
         (r.declaredCount ? std::to_string(*r.declaredCount) : std::string("null")) + ",\n";
    j += "  \"entries\": " + std::to_string(r.EntryCount()) + ",\n";
    j += "  \"contentBytes\": " + std::to_string(r.contentBytes) + ",\n";
    j += "  \"errors\": " + std::to_string(r.Errors()) + ",\n";
    j += "  \"warnings\": " + std::to_string(r.Warnings()) + ",\n";
    j += "  \"findings\": [";
    for (size_t i = 0; i < r.findings.size(); ++i) {
        const archive::Finding& f = r.findings[i];
        // The separator goes before each item, so no comma trails the last one. An empty list
        // closes at once as "[]".
        j += i == 0 ? "\n" : ",\n";
        j += "    {\"index\": " + (f.index < 0 ? std::string("null") : std::to_string(f.index));
        j += ", \"name\": " + (f.index < 0 ? std::string("null") : JsonString(f.name));
        j += ", \"severity\": \"" + std::string(archive::SeverityWord(f.severity)) + "\"";
        j += ", \"kind\": \"" + std::string(archive::KindCode(f.kind)) + "\"";
        j += ", \"text\": " + JsonString(f.text) + "}";
    }
    j += r.findings.empty() ? "]\n" : "\n  ]\n";
    return j + "}\n";
}
