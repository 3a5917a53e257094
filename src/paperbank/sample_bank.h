#pragma once
// Question banks made from a readable source: the sample bank of the repository
// (share/sample/bank/) and generated banks of any size for benchmarks.
//
// The source is JSON with plain texts. Making the bank creates every table the question-bank
// queries read (tables named through the table-name map, text columns COLLATE NOCASE), wraps
// stems and descriptions in simple RTF (code page 936), and enciphers what the loaders decipher:
// question texts with the base key followed by the question id (sub-question id for a
// sub-question), bank-wide texts (type and group descriptions, the mode lists) with the base key.
// The source's layout is described in share/sample/bank/README.md.
#include <cstdint>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace qx {

class TDB_TableInfo;
class IEncryptFactory;

// A source that cannot be read or is inconsistent, or a bank that cannot be written; the
// message names the file or the entry at fault.
class ESampleBankError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TSampleBankSummary {
    int questions = 0;     // store-room rows (composites count once)
    int subQuestions = 0;  // sub-questions of composites
    int papers = 0;
    int rules = 0;
};

// Reads and parses a source file.
nlohmann::json LoadSampleBankSource(const std::string& fileName);

// A source of questionCount questions, every kind 1 to 10 in turn (composites with three
// sub-questions), in papers of at most 1000 questions each, with rules and a mode row.
// Question ids are 100001 upwards.
nlohmann::json GenerateSampleBankSource(int questionCount);

// Writes the bank into dbFile, replacing the file only once the whole bank is written.
TSampleBankSummary MakeSampleBank(const nlohmann::json& source, const std::string& dbFile, const TDB_TableInfo& map,
                                  IEncryptFactory& factory);

// Plain text (UTF-8, line breaks as paragraphs) as simple RTF in code page 936.
std::string PlainTextToRtf(const std::string& text);

// The cipher code of a cipher name as the system reads it: "DES" 1, "AES" 2, "XOR" 3 (any case),
// anything else 0 (texts stored as they are).
uint8_t SampleBankCipherCode(const std::string& name);

}  // namespace qx
