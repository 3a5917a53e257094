/*
 * Builds an exam paper package from a source folder by staging copies in a scratch folder and
 * packing them from the inside out. The question bank, its configuration, generated tones and
 * loose material form an inner archive; that archive, its descriptor and separately packed
 * material form the outer zip. Each check code is taken from a finished file and then written to
 * an INI, so the steps of MakePaperPackage cannot be reordered freely. Helpers report trouble by
 * throwing through fail, and the scratch folders disappear as the stack unwinds.
 */
#include "files/package_maker.h"

#include "base/convert.h"
#include "base/durable_file.h"
#include "base/paths.h"
#include "base/strings.h"
#include "files/archive_util.h"
#include "files/compress_factory.h"
#include "files/mp3_tone.h"
#include "files/unpack_tkdata.h"
#include "model/exam/common_math.h"
#include "model/config/ini_reader_writer.h"
#include "model/helpers/system_helpers.h"
#include "platform/temp_files.h"

#include <algorithm>
#include <filesystem>

namespace qx {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kZipDirSuffix = ".zipdir";

// Does not return, so callers go on without an else branch, relying on the condition they have
// just tested.
[[noreturn]] void fail(const std::string& why) { throw EPackageMakeError(why); }

// The error_code overload does not throw; a path that cannot be examined counts as not being a
// folder.
bool isDir(const std::string& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}
bool isFile(const std::string& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

void makeDirs(const std::string& p) {
    std::error_code ec;
    fs::create_directories(p, ec);
    // Success is judged by the result, not by ec: a folder that already exists is fine, while a
    // regular file at that path is an error.
    if (!isDir(p)) fail("cannot create " + p);
}

// A private scratch folder, deleted with everything in it.
class Scratch {
public:
    Scratch() {
        auto dir = platform::TempFiles().MakeTempDir("qxpkg_");
        if (!dir) fail("cannot make a temporary folder");
        // The trailing delimiter goes because users of path() append "/name" themselves.
        m_path = ExcludeTrailingPathDelimiter(*dir);
    }
    ~Scratch() {
        // Errors are swallowed here because a destructor may run while another exception is
        // unwinding, and a second throw would end the program.
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    // Copying is disabled since two owners would both delete the same folder, the first while the
    // other still uses it.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// Loads an INI source: a byte-order mark is honoured, text without one is UTF-8.
TMemIniFile loadSource(const std::string& file) {
    std::string bytes;
    if (!ReadFileBytes(file, bytes)) fail("cannot read " + file);
    TMemIniFile ini;
    // The size test guards all three alternatives, so an empty or one-byte file is never indexed
    // past its end and counts as having no mark. Such unmarked text gets the UTF-8 mark put in
    // front before parsing.
    const bool bom = bytes.size() >= 2 && ((bytes[0] == '\xEF' && bytes[1] == '\xBB') || bytes[0] == '\xFF' ||
                                           bytes[0] == '\xFE');
    ini.SetText(bom ? bytes : "\xEF\xBB\xBF" + bytes);
    return ini;
}

// Writes an INI in the ANSI code page, as packages from the original platform carry them.
void writeAnsi(TMemIniFile& ini, const std::string& file) {
    ini.SetEncoding(TMemIniFile::TTextEncoding::Ansi);
    if (!WriteFileDurable(file, ini.GetText())) fail("cannot write " + file);
}

std::vector<fs::directory_entry> sortedEntries(const std::string& dir) {
    std::vector<fs::directory_entry> list;
    // Directory iteration has no fixed order, hence the sort by name. An unreadable folder throws
    // filesystem_error here, which MakePaperPackage turns into its own exception type.
    for (const auto& e : fs::directory_iterator(dir)) list.push_back(e);
    std::sort(list.begin(), list.end(),
              [](const auto& a, const auto& b) { return a.path().filename().string() < b.path().filename().string(); });
    return list;
}

// Declared ahead because stageTree calls it before its definition.
void packPlainZip(const std::string& folder, const std::string& archive);

// Copies a source tree into dst, turning every "NAME.zipdir" folder into the zip file NAME.
void stageTree(const std::string& src, const std::string& dst) {
    makeDirs(dst);
    for (const auto& e : sortedEntries(src)) {
        const std::string name = e.path().filename().string();
        const std::string from = e.path().string();
        if (e.is_directory()) {
            // "a.zip.zipdir" becomes the file "a.zip": 12 characters less the 7 of the suffix. The
            // strict size comparison leaves a folder named just ".zipdir" an ordinary folder, as
            // it would otherwise yield a nameless file.
            if (name.size() > kZipDirSuffix.size() && EndsText(kZipDirSuffix, name)) {
                // The contents are staged recursively first, so a .zipdir folder inside this one
                // is already a zip file when the outer one is packed. The scratch folder lasts
                // until the end of this block, after the archive is written to dst.
                Scratch inner;
                stageTree(from, inner.path() + "/d");
                packPlainZip(inner.path() + "/d", dst + "/" + name.substr(0, name.size() - kZipDirSuffix.size()));
            } else {
                stageTree(from, dst + "/" + name);
            }
        } else if (e.is_regular_file()) {
            std::error_code ec;
            // Overwriting lets a later tree be laid over an earlier one in the same dst, as
            // happens with operation/ over the inner folder. Entries that are neither folders nor
            // regular files are left out.
            fs::copy_file(from, dst + "/" + name, fs::copy_options::overwrite_existing, ec);
            if (ec) fail("cannot copy " + from + ": " + ec.message());
        }
    }
}

// Every file and folder gets the one fixed time; folders last, deepest first.
void fixTimes(const std::string& root) {
    // Call this after the last change to the tree and before packing: creating or replacing a file
    // in a folder gives that folder a new modification time and undoes the work.
    std::vector<TreeItem> items;
    std::string why;
    if (!WalkTreeSorted(root, items, &why)) fail("cannot read " + root + ": " + why);
    const timespec t{kPackageFileTime, 0};
    for (const TreeItem& it : items)
        if (!it.isDir) SetPathTimes(it.full, &t, &t);
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if (it->isDir) SetPathTimes(it->full, &t, &t);
    SetPathTimes(root, &t, &t);
}

std::vector<std::string> entriesOf(const std::string& root) {
    std::vector<TreeItem> items;
    WalkTreeSorted(root, items);
    std::vector<std::string> out;
    // Paths are relative to root, and folders are marked by a trailing slash, as in "operation/".
    for (const TreeItem& it : items) out.push_back(it.rel + (it.isDir ? "/" : ""));
    return out;
}

void packPlainZip(const std::string& folder, const std::string& archive) {
    fixTimes(folder);
    auto zip = TFileCompressFactory().CreateIFileCompress("ZIP");
    if (!zip->qx_compress_directory(folder, archive, "", nullptr)) fail("cannot pack " + archive);
}

std::shared_ptr<IFileCompress> archiverFor(const TPackageMakeOptions& o, int type, const std::string& what) {
    const std::string name = CompressTypeToName(type);
    std::shared_ptr<IFileCompress> a;
    // The caller's factory is preferred when one is given. A type without a name leaves the
    // pointer null and ends in the same failure as a name the factory does not support.
    if (!name.empty()) a = o.compress ? o.compress->CreateIFileCompress(name) : TFileCompressFactory().CreateIFileCompress(name);
    if (!a) fail(what + ": compression type " + std::to_string(type) + " has no archiver (2 zip, 4 packed format)");
    return a;
}

void requirePlain(const std::string& name, const std::string& what) {
    // These names are appended to scratch paths, where a separator would put the file into another
    // folder than the one being packed.
    if (!IsPlainName(name)) fail(what + " must be a plain file name: '" + name + "'");
}

std::string checkCode(IEncryptFactory& enc, int kind, const std::string& file) {
    // The range is checked before the cast to uint8_t, because the cast would turn 258 into the
    // valid-looking kind 2.
    if (kind < 0 || kind >= CN_Validate_FirstInvalid) fail("check-code kind " + std::to_string(kind) + " is invalid");
    int32_t err = 0;
    std::string code = enc.GetFileValidateCode(static_cast<uint8_t>(kind), file, err);
    if (err != 0) fail("cannot compute the check code of " + file + ": " + enc.GetErrorCodeInfo(err));
    return code;
}

// One material package: the source folder packed with its own type and password into tkdata/.
void makeMaterial(const TPackageMakeOptions& o, const std::string& source, const std::string& folder, int type,
                  const std::string& file, const std::string& password, const std::string& what,
                  const std::string& scratch, const std::string& outerData) {
    const std::string src = source + "/" + folder;
    if (!isDir(src)) fail(what + " is named in TKConfig.ini but " + folder + "/ is missing");
    requirePlain(file, what + " file");
    auto archiver = archiverFor(o, type, what);
    const std::string staged = scratch + "/" + folder;
    // Works on a copy, since .zipdir folders have to be converted and times changed without
    // touching the source.
    stageTree(src, staged);
    fixTimes(staged);
    // tkdata/ is created only here, so a paper without separately packed material has no such
    // folder. outerData already ends in a slash, which is why file is appended directly.
    makeDirs(outerData);
    if (!archiver->qx_compress_directory(staged, outerData + file, password, nullptr)) fail("cannot pack " + file);
}

}  // namespace

// Reads and checks most settings before staging begins, then builds the inner package, its
// descriptor and the outer zip in that order. The summary returned holds both check codes and the
// entry lists of the two packages.
TPackageMakeSummary MakePaperPackage(const std::string& sourceDir, const std::string& packageFile,
                                     const TPackageMakeOptions& options) {
    try {
        IEncryptFactory* enc = options.encrypt ? options.encrypt : DefaultEncryptFactory();
        if (!enc) fail("no cipher service for check codes");
        const std::string source = ExcludeTrailingPathDelimiter(sourceDir);
        if (!isDir(source)) fail("no such source folder: " + sourceDir);
        for (const char* f : {"package.ini", "Describe.ini", "TKConfig.ini"})
            if (!isFile(source + "/" + f)) fail("the source has no " + std::string(f));

        TMemIniFile manifest = loadSource(source + "/package.ini");
        TMemIniFile describe = loadSource(source + "/Describe.ini");
        TMemIniFile tkconfig = loadSource(source + "/TKConfig.ini");
        if (!describe.SectionExists("TKData")) fail("Describe.ini has no [TKData] section");

        // A bank given in the options wins. Otherwise the manifest names one relative to the
        // source folder, with Windows separators converted.
        std::string bank = options.bankFile;
        if (bank.empty()) {
            const std::string rel = FromWinPath(manifest.ReadString("package", "Bank", ""));
            if (rel.empty()) fail("no question-bank database: name one, or set [package] Bank in package.ini");
            bank = source + "/" + rel;
        }
        if (!isFile(bank)) fail("no such question-bank database: " + bank);

        TPackageMakeSummary summary;
        std::string packageName = describe.ReadString("TKData", "PackageName", "");
        if (packageName.empty()) packageName = "tkdata.qx";
        requirePlain(packageName, "Describe.ini PackageName");
        // The 2 appears twice on purpose: the text default covers a missing key, the numeric one a
        // value that is not a number.
        const int innerType = StrToIntDef(describe.ReadString("TKData", "CompressType", "2"), 2);
        const int innerKind = StrToIntDef(describe.ReadString("TKData", "VerifyClassify", "2"), 2);
        const std::string innerPass = describe.ReadString("TKData", "CompressPass", "");
        // Fetched long before it is used, so that an unsupported type stops the run before
        // anything is staged.
        auto innerArchiver = archiverFor(options, innerType, "Describe.ini CompressType");

        const std::string dbName = tkconfig.ReadString("data", "DBFileName", "");
        requirePlain(dbName, "TKConfig.ini DBFileName");
        const int dbKind = StrToIntDef(tkconfig.ReadString("data", "VerifyClassify", "0"), 0);
        // For both material types, 0 means no archive of their own; a missing or unreadable value
        // counts as 0.
        const int materialType = StrToIntDef(tkconfig.ReadString("data", "MaterialCompressType", "0"), 0);
        const int otherType = StrToIntDef(tkconfig.ReadString("data", "OtherMaterialCompressType", "0"), 0);

        Scratch scratch;
        const std::string inner = scratch.path() + "/inner";
        const std::string outer = scratch.path() + "/outer";
        makeDirs(inner);
        makeDirs(outer);
        // The author's inner/ files go in first, so the bank, TKConfig.ini and tones generated
        // below replace any of the same name.
        if (isDir(source + "/inner")) stageTree(source + "/inner", inner);

        // The question bank and its check code.
        std::error_code ec;
        fs::copy_file(bank, inner + "/" + dbName, fs::copy_options::overwrite_existing, ec);
        if (ec) fail("cannot copy " + bank + ": " + ec.message());
        // The code is computed over the staged copy and must be set in tkconfig before the INI is
        // written out, or the packed configuration would lack it.
        summary.dbVerifyValue = checkCode(*enc, dbKind, inner + "/" + dbName);
        tkconfig.WriteString("data", "VerifyValue", summary.dbVerifyValue);
        writeAnsi(tkconfig, inner + "/TKConfig.ini");

        // Tones: inner path = seconds,frequency.
        std::vector<std::string> tones;
        manifest.ReadSection("tones", tones);
        for (const std::string& key : tones) {
            auto rel = SafeEntryPath(key);
            if (!rel) fail("[tones] " + key + ": not a path inside the package");
            // "2.5,440" gives two parts, a tone of 2.5 seconds at 440 Hz; "2.5" or "2.5,440,1" is
            // refused.
            auto parts = SplitStrict(manifest.ReadString("tones", key, ""), ',');
            if (parts.size() != 2) fail("[tones] " + key + ": expected seconds,frequency");
            std::string why;
            const std::string target = inner + "/" + *rel;
            // The key may name subfolders that inner/ does not have yet.
            makeDirs(ExcludeTrailingPathDelimiter(ExtractFilePath(target)));
            // A part that is not a number becomes 0, which lies outside both ranges of the
            // encoder, so a typing error fails with a reason and does not yield a wrong tone.
            if (!MakeToneMp3(target, StrToFloatDef(Trim(parts[0]), 0), StrToFloatDef(Trim(parts[1]), 0), &why))
                fail("[tones] " + key + ": " + why);
        }

        // Material: its own package in tkdata/, or the inner package's operation/ folder.
        const std::string outerData = outer + "/tkdata/";
        // With type 0 the folder is merged into the inner package after the tones, so a source
        // file replaces a tone of the same path.
        if (materialType != 0)
            makeMaterial(options, source, "operation", materialType,
                         tkconfig.ReadString("data", "MaterialCompressFile", ""),
                         tkconfig.ReadString("data", "MeterialCompressPass", ""), "the material package",
                         scratch.path(), outerData);
        else if (isDir(source + "/operation"))
            stageTree(source + "/operation", inner + "/operation");
        // Other material has no place in the inner package. With type 0 an existing folder is
        // therefore an error, since it would otherwise be dropped without notice.
        if (otherType != 0)
            makeMaterial(options, source, "othermaterial", otherType,
                         tkconfig.ReadString("data", "OtherMaterialCompressFile", ""),
                         tkconfig.ReadString("data", "OtherMeterialCompressPass", ""), "the other-material package",
                         scratch.path(), outerData);
        else if (isDir(source + "/othermaterial"))
            fail("othermaterial/ is given but TKConfig.ini OtherMaterialCompressType is 0");

        // The inner package and the descriptor with its check code.
        fixTimes(inner);
        // Listed from the staged folder, so the summary does not depend on reading the archive
        // back.
        summary.innerEntries = entriesOf(inner);
        const std::string innerFile = outer + "/" + packageName;
        if (!innerArchiver->qx_compress_directory(inner, innerFile, innerPass, nullptr))
            fail("cannot pack the inner package " + packageName);
        summary.packageName = packageName;
        // Taken over the packed file, so it has to follow the compression. The descriptor lies
        // beside the inner package because an archive could not contain its own check code.
        summary.verifyValue = checkCode(*enc, innerKind, innerFile);
        describe.WriteString("TKData", "VerifyValue", summary.verifyValue);
        writeAnsi(describe, outer + "/Describe.ini");

        // The outer package with the paper key.
        fixTimes(outer);
        // By now the outer folder holds the descriptor, the inner package and any tkdata/
        // archives.
        summary.outerEntries = entriesOf(outer);
        std::string key = manifest.ReadString("package", "Key", "");
        // An empty Key is treated like a missing one.
        if (key.empty()) key = CN_EPaperDefaultKey;
        // A bare file name has no folder part, and then there is nothing to create.
        const std::string folder = ExtractFilePath(packageFile);
        if (!folder.empty()) makeDirs(ExcludeTrailingPathDelimiter(folder));
        // The outer package is a ZIP from the built-in factory, whatever options.compress
        // supplies; that factory serves only the inner package and the material.
        auto zip = TFileCompressFactory().CreateIFileCompress("ZIP");
        if (!zip->qx_compress_directory(outer, packageFile, key, nullptr)) fail("cannot write " + packageFile);
        return summary;
    } catch (const EPackageMakeError&) {
        // Passed on unchanged, so the message keeps its own wording.
        throw;
    } catch (const std::exception& e) {
        // Standard exceptions, such as those from the filesystem library, are converted so that
        // callers can catch one type.
        fail(e.what());
    }
}

}  // namespace qx
