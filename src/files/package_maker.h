#pragma once
// Paper packages made from a readable source folder, as the unpacking chain reads them: an outer
// zip with the paper key holding "Describe.ini" (its check code filled in), the inner package and
// the material packages in "tkdata/"; the inner package holds "TKConfig.ini" (the database's check
// code filled in), the question-bank database, audio tones and further files.
//
// Source folder:
//   package.ini     [package] Key (outer password, empty: the default paper key), Bank (database
//                   file relative to the folder; the caller may name another), BankSource (the bank's
//                   readable source, for the build); [tones] inner path = seconds,frequency
//   Describe.ini    the descriptor without its check code
//   TKConfig.ini    the question-bank configuration without the database's check code
//   inner/          files put into the inner package as they are (optional)
//   operation/      material: the material package when TKConfig.ini names one, else the inner
//                   package's "operation/" (optional)
//   othermaterial/  the other-material package (optional)
// A folder named "NAME.zipdir" anywhere below becomes the plain zip file NAME, so that office
// documents are kept as readable XML. INI sources are UTF-8; the package's INI files are written
// in the ANSI code page.
//
// Walks are sorted and every file and folder carries one fixed time, so two makes of the same
// source hold the same entries. The archives' bytes still differ: zip encryption draws a random
// header per entry, and the packed format records birth times, which cannot be set.
#include "model/contracts/compress_intf.h"
#include "model/contracts/encrypt_factory_intf.h"

#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

namespace qx {

// A source that is missing or inconsistent, or a package that cannot be written; the message
// names the file or setting at fault.
class EPackageMakeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// 2020-01-01 00:00:00 UTC: the time of every file and folder inside a made package.
inline constexpr time_t kPackageFileTime = 1577836800;

struct TPackageMakeOptions {
    std::string bankFile;                      // the database; "" takes [package] Bank of the source
    IEncryptFactory* encrypt = nullptr;        // none: DefaultEncryptFactory()
    IFileCompressFactory* compress = nullptr;  // none: the factory of this library
};

struct TPackageMakeSummary {
    std::vector<std::string> outerEntries;  // relative paths, folders with a final "/"
    std::vector<std::string> innerEntries;
    std::string packageName;  // the inner package's file name
    std::string verifyValue;  // its check code, as written into Describe.ini
    std::string dbVerifyValue;
};

// Makes packageFile (replaced when it exists) from sourceDir. Throws EPackageMakeError.
TPackageMakeSummary MakePaperPackage(const std::string& sourceDir, const std::string& packageFile,
                                     const TPackageMakeOptions& options = {});

}  // namespace qx
