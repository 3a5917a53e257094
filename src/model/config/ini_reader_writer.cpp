/*
 * Reads, edits and writes INI files whose entries may be enciphered. TMemIniFile parses the text
 * into ordered sections and entries and finds them through two hash indexes that hold positions,
 * so an edit that shifts positions must refresh them. TBaseIniFile sits on top and enciphers or
 * deciphers names and values on their way through, without owning the file below. TIniReaderWriter
 * owns both: LoadFile parses the file, takes the mode from [SYS] filemode and picks the layer, and
 * later calls go to the layer or straight to the file, depending on the section. Edits stay in
 * memory until UpdateFile or ChangeFileMode writes them.
 */
#include "model/config/ini_reader_writer.h"

#include "base/codepage.h"
#include "base/convert.h"
#include "base/durable_file.h"
#include "base/hex.h"
#include "base/strings.h"
#include "model/config/cipher_constants.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace qx {
namespace {

// This section stays plain in every mode, because the mode has to be read from it before a cipher
// layer can be chosen.
const char kSys[] = "SYS";
const char kFileMode[] = "filemode";

// Joins bytes in pairs: 41 00 in little-endian order and 00 41 in big-endian order both give
// U+0041. An odd last byte is dropped. The casts to uint8_t keep bytes from 0x80 up from being
// sign-extended into the other half.
std::string decodeUtf16(std::string_view bytes, bool bigEndian) {
    std::u16string u;
    u.reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        auto a = static_cast<uint8_t>(bytes[i]), b = static_cast<uint8_t>(bytes[i + 1]);
        u += static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
    }
    return fromUtf16(u);
}

std::string encodeUtf16(std::string_view utf8, bool bigEndian) {
    std::string out;
    for (char16_t c : toUtf16(utf8)) {
        char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

// Trim's rule (blanks and control characters at both ends) without a copy.
std::string_view trimmed(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

// Folds ASCII letters only, so the bytes of multi-byte UTF-8 characters pass through unchanged;
// names that differ in the case of other letters stay distinct.
std::string foldKey(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

// Text that is no number, and numbers other than the two cipher modes, mean a plain file. The
// comparison is made on the int, before narrowing, so 257 cannot pass as 1.
uint8_t modeFromText(const std::string& text) {
    int v = StrToIntDef(text, 0);
    return (v == INI_DES || v == INI_AES) ? static_cast<uint8_t>(v) : static_cast<uint8_t>(INI_None);
}

}  // namespace

// ---------------------------------------------------------------- TMemIniFile

TMemIniFile::TMemIniFile(std::string fileName) : m_fileName(std::move(fileName)) {
    struct stat st {};
    // Only ENOENT counts as missing, which covers an empty name too. Other stat failures go on to
    // the read, so that they are reported and not taken for an empty file.
    if (::stat(m_fileName.c_str(), &st) != 0 && errno == ENOENT) return;  // a missing file is empty
    std::string bytes, error;
    if (!ReadFileBytes(m_fileName, bytes, &error, kMaxIniFileBytes)) throw EIniError(error);
    SetText(bytes);
}

void TMemIniFile::SetText(std::string_view bytes) {
    m_sections.clear();
    m_sectionIndex.clear();
    m_keyIndex.clear();
    // Empty indexes match the empty section list, so they count as current and are extended entry
    // by entry during the parse instead of being rebuilt by ensureIndex.
    m_indexed = true;
    std::string text;
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        m_encoding = TTextEncoding::Utf8;
        text = bytes.substr(3);
    } else if (bytes.substr(0, 2) == "\xFF\xFE") {
        m_encoding = TTextEncoding::Utf16LE;
        text = decodeUtf16(bytes.substr(2), false);
    } else if (bytes.substr(0, 2) == "\xFE\xFF") {
        m_encoding = TTextEncoding::Utf16BE;
        text = decodeUtf16(bytes.substr(2), true);
    } else {
        // Without a byte order mark the text is taken as ANSI, even if it happens to be UTF-8. The
        // encoding found here is the one GetText writes back.
        m_encoding = TTextEncoding::Ansi;
        text = fromAnsi(bytes);
    }
    // Room for what the text holds, so that neither the sections nor the indexes grow step by step.
    size_t headers = 0, keys = 0;
    // These are upper bounds: a header line holds at least one '[' and an entry at least one '=',
    // while "a=b=c" counts two for one key. The extra section reserved below is for lines ahead of
    // the first header.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '[') ++headers;
        if (text[i] == '=') ++keys;
    }
    m_sections.reserve(headers + 1);
    m_sectionIndex.reserve(headers);
    m_keyIndex.reserve(keys);
    TSection* current = nullptr;
    size_t pos = 0;
    const std::string_view all(text);
    // The bound is inclusive so that a last line without a line break is still taken: for "a=1" nl
    // becomes 3 and pos 4, which ends the loop. Trimming also removes the '\r' of a CRLF.
    while (pos <= all.size()) {
        size_t nl = all.find('\n', pos);
        if (nl == std::string_view::npos) nl = all.size();
        const std::string_view line = trimmed(all.substr(pos, nl - pos));
        pos = nl + 1;
        if (line.empty()) continue;
        if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
            std::string name(trimmed(line.substr(1, line.size() - 2)));
            // A repeated header continues the first section of that name, so [A], [B], [a] gives
            // two sections and the keys under [a] join those of [A].
            current = findSection(name);
            if (!current) current = &addSection(std::move(name), true);
            continue;
        }
        // Lines before the first header go into a section without one. It is not entered in
        // m_sectionIndex, so no lookup by name reaches it, but GetStrings still writes it out.
        if (!current) current = &addSection("", false);
        size_t eq = line.find('=');
        // Comments and lines without '=' are kept as raw entries, invisible to key lookups, so
        // that saving the file does not lose them.
        if (line.front() == ';' || eq == std::string_view::npos) {
            current->entries.push_back(TEntry{std::string(line), "", true});
        } else {
            // Only the first '=' separates, so a value may contain more of them:
            // "DBConnectString=Provider=x" gives the value "Provider=x".
            current->entries.push_back(TEntry{std::string(trimmed(line.substr(0, eq))),
                                              std::string(trimmed(line.substr(eq + 1))), false});
            indexKey(static_cast<size_t>(current - m_sections.data()), current->entries.back().name,
                     current->entries.size() - 1);
        }
    }
}

// Builds the lookup key from the section's position and the folded name: "Name" in section 2
// becomes "2:name". The digits end at the first ':', so a key that itself holds a colon cannot
// collide with another section's.
static std::string keyIndexName(size_t section, std::string_view key) {
    std::string k = std::to_string(section);
    k += ':';
    for (char c : key) k += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return k;
}

// The index must be current before the new position is added to it, and size() is that position
// only until emplace_back runs. The returned reference lasts until m_sections next changes.
TMemIniFile::TSection& TMemIniFile::addSection(std::string name, bool header) {
    ensureIndex();
    if (header) m_sectionIndex.emplace(foldKey(name), m_sections.size());
    return m_sections.emplace_back(TSection{std::move(name), header, {}});
}

void TMemIniFile::indexKey(size_t section, const std::string& key, size_t entry) const {
    // emplace leaves an existing item alone, so of two entries with the same name the first is the
    // one found.
    m_keyIndex.emplace(keyIndexName(section, key), entry);
}

// Removal works from the names still in the section, so it has to run before the entries are
// changed, and adding has to run afterwards.
void TMemIniFile::indexSection(size_t i, bool add) const {
    const auto& entries = m_sections[i].entries;
    for (size_t j = 0; j < entries.size(); ++j) {
        if (entries[j].raw) continue;
        if (add) indexKey(i, entries[j].name, j);
        else m_keyIndex.erase(keyIndexName(i, entries[j].name));
    }
}

void TMemIniFile::ensureIndex() const {
    if (m_indexed) return;
    m_sectionIndex.clear();
    m_keyIndex.clear();
    for (size_t i = 0; i < m_sections.size(); ++i) {
        if (m_sections[i].header) m_sectionIndex.emplace(foldKey(m_sections[i].name), i);
        indexSection(i, true);
    }
    m_indexed = true;
}

// s must be an element of m_sections and not a copy, since its position is worked out from its
// address.
const TMemIniFile::TEntry* TMemIniFile::findEntry(const TSection& s, const std::string& key) const {
    ensureIndex();
    auto it = m_keyIndex.find(keyIndexName(static_cast<size_t>(&s - m_sections.data()), key));
    return it == m_keyIndex.end() ? nullptr : &s.entries[it->second];
}

// The output is normalised: "a = 1" comes back as "a=1", blank lines of the source are gone, and
// one blank line follows each section.
void TMemIniFile::GetStrings(std::vector<std::string>& list) const {
    list.clear();
    for (const auto& s : m_sections) {
        if (s.header) list.push_back("[" + s.name + "]");
        for (const auto& e : s.entries) list.push_back(e.raw ? e.name : e.name + "=" + e.value);
        list.emplace_back();
    }
}

std::string TMemIniFile::GetText() const {
    std::vector<std::string> lines;
    GetStrings(lines);
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    switch (m_encoding) {
    case TTextEncoding::Utf8: return "\xEF\xBB\xBF" + text;
    case TTextEncoding::Utf16LE: return "\xFF\xFE" + encodeUtf16(text, false);
    case TTextEncoding::Utf16BE: return "\xFE\xFF" + encodeUtf16(text, true);
    default: return toAnsi(text);
    }
}

void TMemIniFile::UpdateFile() const {
    if (m_fileName.empty()) throw EIniError("no INI file name");
    std::string error;
    // The whole text is composed and encoded before the write begins.
    if (!WriteFileDurable(m_fileName, GetText(), &error)) throw EIniError(error);
}

// The pointer stays valid only until a section is added or erased.
TMemIniFile::TSection* TMemIniFile::findSection(const std::string& name) {
    ensureIndex();
    auto it = m_sectionIndex.find(foldKey(name));
    return it == m_sectionIndex.end() ? nullptr : &m_sections[it->second];
}

const TMemIniFile::TSection* TMemIniFile::findSection(const std::string& name) const {
    // The cast is sound because the other overload changes nothing but the index, which const
    // methods may rebuild anyway.
    return const_cast<TMemIniFile*>(this)->findSection(name);
}

std::string TMemIniFile::ReadString(const std::string& section, const std::string& key,
                                    const std::string& def) const {
    // def stands for an absent key only; a key with a blank value returns the blank.
    if (const TSection* s = findSection(section))
        if (const TEntry* e = findEntry(*s, key)) return e->value;
    return def;
}

bool TMemIniFile::ValueExists(const std::string& section, const std::string& key) const {
    const TSection* s = findSection(section);
    return s && findEntry(*s, key);
}

void TMemIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    TSection* s = findSection(section);
    if (!s) s = &addSection(section, true);
    if (const TEntry* e = findEntry(*s, key)) {
        // The index holds positions, not values, so it needs no update here.
        const_cast<TEntry*>(e)->value = value;
        return;
    }
    // Appending shifts no other entry, so one new index item is enough.
    s->entries.push_back(TEntry{key, value, false});
    indexKey(static_cast<size_t>(s - m_sections.data()), key, s->entries.size() - 1);
}

void TMemIniFile::ReadSection(const std::string& section, std::vector<std::string>& list) const {
    list.clear();
    if (const TSection* s = findSection(section))
        for (const auto& e : s->entries)
            if (!e.raw) list.push_back(e.name);
}

void TMemIniFile::ReadSections(std::vector<std::string>& list) const {
    list.clear();
    for (const auto& s : m_sections)
        if (s.header) list.push_back(s.name);
}

bool TMemIniFile::SectionExists(const std::string& section) const { return findSection(section) != nullptr; }

void TMemIniFile::EraseSection(const std::string& section) {
    if (TSection* s = findSection(section)) {
        m_sections.erase(m_sections.begin() + (s - m_sections.data()));
        // Later sections move down by one, so their indexed positions and the numbers in their key
        // names are stale; the next lookup rebuilds both indexes.
        m_indexed = false;
    }
}

void TMemIniFile::DeleteKey(const std::string& section, const std::string& key) {
    TSection* s = findSection(section);
    if (!s) return;
    if (const TEntry* e = findEntry(*s, key)) {
        const size_t i = static_cast<size_t>(s - m_sections.data());
        // Entries behind the deleted one move down: in a, b, c, deleting b takes c from 2 to 1. If
        // the name occurs twice, the second entry is indexed afterwards and becomes the one read.
        indexSection(i, false);
        s->entries.erase(s->entries.begin() + (e - s->entries.data()));
        indexSection(i, true);
    }
}

// ---------------------------------------------------------------- cipher layer

TBaseIniFile::TBaseIniFile(TMemIniFile* iniFile, IEncryptFactory* factory, uint8_t algo)
    : m_IniFileObj(iniFile), m_factory(factory), m_algo(algo), m_key(IniEntryKey()) {}

// Called only for non-empty text, so an enciphered file still loads without a service and its
// [SYS] section can be read; the first access to an enciphered entry raises.
void TBaseIniFile::requireCipher() const {
    // A reader made without a cipher service reads plain files only.
    if (!m_factory)
        throw EIniError(
            "no cipher service for the enciphered entries of " +
            (m_IniFileObj->FileName().empty() ? std::string("an INI text") : m_IniFileObj->FileName()));
}

// Empty text is stored as empty and Decode mirrors that, so a blank value survives a round trip
// without the cipher.
std::string TBaseIniFile::Encode(const std::string& plain) {
    if (plain.empty()) return {};
    requireCipher();
    int32_t err = 0;
    std::string out = m_factory->Encrypt(m_algo, plain, m_key, err);
    if (err != CN_Err_None) throw EIniError(m_factory->GetErrorCodeInfo(err));
    return out;
}

std::string TBaseIniFile::Decode(const std::string& stored) {
    if (stored.empty()) return {};
    requireCipher();
    int32_t err = 0;
    std::string out = m_factory->Decrypt(m_algo, stored, m_key, err);
    if (err == CN_Err_None) return out;
    // Report what the deciphering routine reports: a hex fault, else a block-size fault (AES).
    std::string bytes;
    // With AES, "ABCD" is valid hex, so a failure is put down to its length; "XYZ" is reported as
    // not hex. For the other cipher the hex message covers each failure.
    if (m_algo == CN_Encrypt_AES && fromHex(stored, bytes))
        throw EIniError("Invalid buffer size for decryption");
    throw EIniError("Error: not a Hex String");
}

// Returns the name as stored, which is what the file below needs. The direct lookup works when
// enciphering the same name again gives the stored text; otherwise the names of the section are
// deciphered one by one, which is also the cost of asking for an absent key.
std::optional<std::string> TBaseIniFile::findStoredKey(const std::string& section, const std::string& key) {
    std::string storedKey = Encode(key);
    if (m_IniFileObj->ValueExists(section, storedKey)) return storedKey;
    // The cipher is case-sensitive, the file's keys are not: compare the plain names.
    std::vector<std::string> names;
    m_IniFileObj->ReadSection(section, names);
    for (const auto& stored : names) {
        // A missing cipher service does not get lost in this catch: for a non-empty key, Encode
        // above has already raised.
        try {
            if (SameText(Decode(stored), key)) return stored;
        } catch (const EIniError&) {
            // an entry that does not decode is not the one asked for
        }
    }
    return std::nullopt;
}

std::string TBaseIniFile::ReadString(const std::string& section, const std::string& key,
                                     const std::string& def) {
    auto stored = findStoredKey(section, key);
    if (!stored) return def;
    // Once the key is found, a value that does not decipher raises EIniError and is not replaced
    // by def.
    return Decode(m_IniFileObj->ReadString(section, *stored, ""));
}

void TBaseIniFile::ReadSection(const std::string& section, std::vector<std::string>& list) {
    m_IniFileObj->ReadSection(section, list);
    // Unlike findStoredKey, this raises on the first name that does not decipher, with the list
    // partly converted.
    for (auto& name : list) name = Decode(name);
}

void TBaseIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    auto stored = findStoredKey(section, key);
    // Reusing the stored name makes a write to "KDID" replace an existing "kdid" instead of adding
    // a second entry.
    m_IniFileObj->WriteString(section, stored ? *stored : Encode(key), Encode(value));
}

void TBaseIniFile::DeleteKey(const std::string& section, const std::string& key) {
    if (auto stored = findStoredKey(section, key)) m_IniFileObj->DeleteKey(section, *stored);
}

// ---------------------------------------------------------------- TIniReaderWriter

TIniReaderWriter::TIniReaderWriter(IEncryptFactory* factory) : m_factory(factory) {}

TIniReaderWriter::~TIniReaderWriter() = default;

// Null stands for a plain file. The layer keeps a bare pointer to iniFile, which therefore has to
// outlive it.
std::unique_ptr<TBaseIniFile> TIniReaderWriter::makeLayer(uint8_t mode, TMemIniFile* iniFile) const {
    if (mode == INI_DES) return std::make_unique<TDESIniFile>(iniFile, m_factory);
    if (mode == INI_AES) return std::make_unique<TAESIniFile>(iniFile, m_factory);
    return nullptr;
}

TMemIniFile& TIniReaderWriter::CreateIniFileObj(const std::string& fileName) {
    // The layer goes first because it points into the file object. If opening the new file then
    // throws, no old content remains, and ini() supplies an empty file on the next use.
    m_EncryptIni.reset();
    m_IniFile.reset();
    m_IniFile = std::make_unique<TMemIniFile>(fileName);
    return *m_IniFile;
}

TMemIniFile& TIniReaderWriter::ini() {
    if (!m_IniFile) m_IniFile = std::make_unique<TMemIniFile>();
    return *m_IniFile;
}

void TIniReaderWriter::LoadFile(const std::string& fileName) {
    // Set to plain before the file is opened, so that a failed load does not leave the previous
    // file's mode behind.
    m_Filemode = INI_None;
    m_FileName = fileName;
    TMemIniFile& f = CreateIniFileObj(fileName);
    const uint8_t mode = modeFromText(f.ReadString(kSys, kFileMode, "0"));
    m_EncryptIni = makeLayer(mode, &f);
    m_Filemode = mode;
}

// The section name is compared without regard to case, so "sys" is read as plain text in an
// enciphered file too.
bool TIniReaderWriter::plainSection(const std::string& section) const {
    return m_Filemode == INI_None || !m_EncryptIni || SameText(section, kSys);
}

std::string TIniReaderWriter::ReadString(const std::string& section, const std::string& key,
                                         const std::string& def) {
    if (plainSection(section)) return ini().ReadString(section, key, def);
    return m_EncryptIni->ReadString(section, key, def);
}

void TIniReaderWriter::WriteString(const std::string& section, const std::string& key,
                                   const std::string& value) {
    if (plainSection(section)) ini().WriteString(section, key, value);
    else m_EncryptIni->WriteString(section, key, value);
}

void TIniReaderWriter::ReadSection(const std::string& section, std::vector<std::string>& list) {
    if (plainSection(section)) ini().ReadSection(section, list);
    else m_EncryptIni->ReadSection(section, list);
}

void TIniReaderWriter::DeleteKey(const std::string& section, const std::string& key) {
    if (plainSection(section)) ini().DeleteKey(section, key);
    else m_EncryptIni->DeleteKey(section, key);
}

// Section names are never enciphered, so this works on the file directly in each mode.
void TIniReaderWriter::EraseSection(const std::string& section) { ini().EraseSection(section); }

void TIniReaderWriter::UpdateFile() { ini().UpdateFile(); }

// The lines come out as stored, with enciphered entries still enciphered.
void TIniReaderWriter::GetStrings(std::vector<std::string>& list) { ini().GetStrings(list); }

void TIniReaderWriter::ReadSections(std::vector<std::string>& list) { ini().ReadSections(list); }

// Re-enciphers the loaded entries for newMode and saves the file. False means nothing was done: no
// file is loaded, the mode is already in force, or [SYS] filemode is absent or no number. Cipher
// and write failures raise EIniError.
bool TIniReaderWriter::ChangeFileMode(uint8_t newMode) {
    if (m_FileName.empty() || !m_IniFile) return false;
    if (newMode >= 3) newMode = INI_None;
    if (newMode == m_Filemode) return false;
    if (!m_IniFile->ValueExists(kSys, kFileMode) || !tryStrToInt(m_IniFile->ReadString(kSys, kFileMode, "")))
        return false;

    // Converted on a copy: a stored entry that does not decode leaves the loaded file as it was.
    auto converted = std::make_unique<TMemIniFile>(*m_IniFile);
    // Either layer may be null, for a plain side. From DES to AES, each name and value is
    // deciphered by one and enciphered by the other.
    auto from = makeLayer(m_Filemode, converted.get());
    auto to = makeLayer(newMode, converted.get());
    for (auto& section : converted->Sections()) {
        if (!section.header || SameText(section.name, kSys)) continue;
        for (auto& e : section.entries) {
            if (e.raw) continue;
            // Plain text passes through the ANSI code page, as the ciphers do.
            std::string name = from ? from->Decode(e.name) : fromAnsi(toAnsi(e.name));
            std::string value = from ? from->Decode(e.value) : fromAnsi(toAnsi(e.value));
            e.name = to ? to->Encode(name) : name;
            e.value = to ? to->Encode(value) : value;
        }
    }
    // Written before saving, so that the file on disk names the mode its entries are in.
    converted->WriteString(kSys, kFileMode, std::to_string(newMode));
    // Saved before the members change, so a failed write leaves the loaded file and its mode in
    // force.
    converted->UpdateFile();
    // Dropped before m_IniFile is replaced, since it points to the object about to be destroyed.
    m_EncryptIni.reset();
    m_IniFile = std::move(converted);
    m_Filemode = newMode;
    m_EncryptIni = makeLayer(newMode, m_IniFile.get());
    return true;
}

}  // namespace qx
