// Records of a CSV text as RFC 4180 has them: each ends with CRLF; a field in quotes may hold commas,
// line breaks and doubled quotes.
#pragma once

#include <string>
#include <vector>

namespace vandrel::test {

struct CsvRecords {
    std::vector<std::vector<std::string>> records;  // the whole ones
    bool endsWhole = true;                          // false: text follows the last CRLF (a record cut short)
};

CsvRecords ParseCsv(const std::string& text);

}  // namespace vandrel::test
