/*
 * Splits text into records in one pass, keeping the current field, the current record's fields and
 * whether a quote is open. A record is stored only when an unquoted CRLF ends it, and anything
 * after the last one is left out.
 */
#include "tests/support/csv_records.h"

namespace vandrel::test {

CsvRecords ParseCsv(const std::string& text) {
    CsvRecords parsed;
    std::vector<std::vector<std::string>>& records = parsed.records;
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // A doubled quote inside quotes gives one quote and skips its partner, so "a""b"
            // yields a"b.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.push_back(field);
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            fields.push_back(field);
            field.clear();
            records.push_back(fields);
            fields.clear();
            ++i;
        } else {
            field += c;
        }
    }
    // True only when the text was empty or ended right after a CRLF, with no quote left open.
    parsed.endsWhole = field.empty() && fields.empty() && !quoted;
    return parsed;
}

}  // namespace vandrel::test
