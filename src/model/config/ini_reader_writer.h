#pragma once
// INI files: an in-memory INI text (TMemIniFile) and the reader/writer whose entries outside
// [SYS] may be stored enciphered (TIniReaderWriter). Texts in memory are UTF-8.
#include "model/contracts/encrypt_factory_intf.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace qx {

// Largest INI file read from disk: configuration and descriptors are a few kilobytes, and a
// file from a package or an outside folder is held to this before it is parsed.
inline constexpr uint64_t kMaxIniFileBytes = 8u << 20;

// Raised for a file that cannot be read or written and for a stored entry that is not a valid
// enciphered form (the message is the deciphering routine's text).
class EIniError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The whole INI file in memory. Sections and keys are found ignoring ASCII case, their order is
// kept on write. Lines are trimmed and blanks around "=" removed; blank lines are dropped;
// comment lines and lines without "=" are kept where they stand. The text encoding comes from a
// byte-order mark (UTF-8, UTF-16 LE/BE) and is the system ANSI code page without one; the file is
// written back in the encoding it was read in. Sections and keys are found through hash indexes,
// so reading and looking up stay linear in the size of the file.
class TMemIniFile {
public:
    enum class TTextEncoding { Ansi, Utf8, Utf16LE, Utf16BE };
    struct TEntry {
        std::string name, value;
        bool raw = false;  // a comment or a line without "=": kept as the name
    };
    struct TSection {
        std::string name;
        bool header = true;  // false for the lines before the first section
        std::vector<TEntry> entries;
    };

    TMemIniFile() = default;
    // Loads the file; a missing file gives an empty INI. Raises EIniError when it cannot be read
    // or is larger than kMaxIniFileBytes.
    explicit TMemIniFile(std::string fileName);

    void SetText(std::string_view bytes);  // parses bytes of a file
    std::string GetText() const;           // bytes of the file as UpdateFile writes them
    // Writes the file durably; raises EIniError on failure.
    void UpdateFile() const;

    const std::string& FileName() const { return m_fileName; }
    TTextEncoding Encoding() const { return m_encoding; }
    void SetEncoding(TTextEncoding e) { m_encoding = e; }

    std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
    bool ValueExists(const std::string& section, const std::string& key) const;
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void ReadSection(const std::string& section, std::vector<std::string>& list) const;
    void ReadSections(std::vector<std::string>& list) const;
    bool SectionExists(const std::string& section) const;
    void EraseSection(const std::string& section);
    void DeleteKey(const std::string& section, const std::string& key);
    // The file one line per entry, as stored.
    void GetStrings(std::vector<std::string>& list) const;

    // Changing names through the mutable form rebuilds the indexes on the next lookup.
    std::vector<TSection>& Sections() {
        m_indexed = false;
        return m_sections;
    }
    const std::vector<TSection>& Sections() const { return m_sections; }

private:
    // ASCII-lower-case name -> first position. Keys are indexed as "<section position>:<key>".
    using TIndex = std::unordered_map<std::string, size_t>;
    TSection* findSection(const std::string& name);
    const TSection* findSection(const std::string& name) const;
    const TEntry* findEntry(const TSection& s, const std::string& key) const;
    void ensureIndex() const;
    void indexSection(size_t i, bool add) const;
    void indexKey(size_t section, const std::string& key, size_t entry) const;
    TSection& addSection(std::string name, bool header);

    std::string m_fileName;
    TTextEncoding m_encoding = TTextEncoding::Ansi;
    std::vector<TSection> m_sections;
    mutable bool m_indexed = true;
    mutable TIndex m_sectionIndex;  // headed sections only
    mutable TIndex m_keyIndex;      // non-raw entries of every section
};

// Entry modes of a protected INI file, from [SYS] filemode.
enum TInIEncrypt : uint8_t { INI_None = 0, INI_DES = 1, INI_AES = 2 };

class IiniReaderWriter {
public:
    virtual ~IiniReaderWriter() = default;
    virtual void LoadFile(const std::string& fileName) = 0;
    virtual std::string GetFileName() const = 0;
    virtual std::string ReadString(const std::string& section, const std::string& key,
                                   const std::string& def) = 0;
    virtual void WriteString(const std::string& section, const std::string& key,
                             const std::string& value) = 0;
    virtual void ReadSection(const std::string& section, std::vector<std::string>& list) = 0;
    virtual void EraseSection(const std::string& section) = 0;
    virtual void DeleteKey(const std::string& section, const std::string& key) = 0;
    virtual void UpdateFile() = 0;
    virtual void GetStrings(std::vector<std::string>& list) = 0;
};

// Cipher layer of one entry mode: key names and values are stored as E(plain) under the INI
// entry key; section names stay plain.
class TBaseIniFile {
public:
    TBaseIniFile(TMemIniFile* iniFile, IEncryptFactory* factory, uint8_t algo);
    virtual ~TBaseIniFile() = default;
    std::string ReadString(const std::string& section, const std::string& key, const std::string& def);
    void ReadSection(const std::string& section, std::vector<std::string>& list);
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void DeleteKey(const std::string& section, const std::string& key);

    std::string Encode(const std::string& plain);
    std::string Decode(const std::string& stored);

protected:
    // The stored name of a key, found by its enciphered form or, failing that, by its plain name
    // ignoring case.
    std::optional<std::string> findStoredKey(const std::string& section, const std::string& key);
    // Raises EIniError naming the file when no cipher service was given.
    void requireCipher() const;

    TMemIniFile* m_IniFileObj;   // not owned
    IEncryptFactory* m_factory;  // not owned
    uint8_t m_algo;
    std::string m_key;
};

class TDESIniFile : public TBaseIniFile {
public:
    TDESIniFile(TMemIniFile* iniFile, IEncryptFactory* factory)
        : TBaseIniFile(iniFile, factory, CN_Encrypt_DES) {}
};

class TAESIniFile : public TBaseIniFile {
public:
    TAESIniFile(TMemIniFile* iniFile, IEncryptFactory* factory)
        : TBaseIniFile(iniFile, factory, CN_Encrypt_AES) {}
};

class TIniReaderWriter : public IiniReaderWriter {
public:
    // The cipher service for modes 1 and 2 (not owned). Without one only plain (mode 0) files are
    // read: an entry of an enciphered file raises EIniError saying the cipher service is missing.
    explicit TIniReaderWriter(IEncryptFactory* factory = nullptr);
    ~TIniReaderWriter() override;

    void LoadFile(const std::string& fileName) override;
    std::string GetFileName() const override { return m_FileName; }
    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& def) override;
    void WriteString(const std::string& section, const std::string& key, const std::string& value) override;
    void ReadSection(const std::string& section, std::vector<std::string>& list) override;
    void EraseSection(const std::string& section) override;
    void DeleteKey(const std::string& section, const std::string& key) override;
    void UpdateFile() override;
    void GetStrings(std::vector<std::string>& list) override;

    void ReadSections(std::vector<std::string>& list);
    // Re-encodes every entry outside [SYS] for the new mode (3 or more counts as 0), writes
    // [SYS] filemode and the file. False, changing nothing, when no file is loaded, the mode is
    // already current or [SYS] filemode does not hold an integer.
    bool ChangeFileMode(uint8_t newMode);

    uint8_t FileMode() const { return m_Filemode; }

private:
    TMemIniFile& CreateIniFileObj(const std::string& fileName);
    std::unique_ptr<TBaseIniFile> makeLayer(uint8_t mode, TMemIniFile* ini) const;
    bool plainSection(const std::string& section) const;
    TMemIniFile& ini();

    std::string m_FileName;
    uint8_t m_Filemode = INI_None;
    std::unique_ptr<TMemIniFile> m_IniFile;
    std::unique_ptr<TBaseIniFile> m_EncryptIni;
    IEncryptFactory* m_factory;
};

}  // namespace qx
