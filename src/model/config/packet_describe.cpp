/*
 * Reads one section of a descriptor INI through TIniReaderWriter into the fields of
 * TPacketDescribe. Each field is assigned as soon as its key is read, so an exception part way
 * leaves the earlier fields new and the later ones as they were; it is logged here and goes no
 * further.
 */
#include "model/config/packet_describe.h"

#include "base/exception_text.h"
#include "base/strings.h"
#include "model/config/config_numbers.h"
#include "model/config/ini_reader_writer.h"

#include <filesystem>

namespace qx {

bool TPacketDescribe::Load(const std::string& aFileName, const std::string& aSection) {
    std::error_code ec;
    if (aFileName.empty() || !std::filesystem::is_regular_file(aFileName, ec)) return false;
    const std::string section = LowerCase(aSection);
    try {
        TIniReaderWriter ini(m_factory);
        ini.LoadFile(aFileName);
        m_ProjectName = ini.ReadString(section, "ProjectName", "");
        m_PackageName = ini.ReadString(section, "PackageName", "");
        // Without a PackageName the section supplies it: "KWData", lowered above, gives kwdata.qx.
        // A section other than these two leaves the name empty.
        if (m_PackageName.empty()) {
            if (section == "kwdata") m_PackageName = "kwdata.qx";
            else if (section == "tkdata") m_PackageName = "tkdata.qx";
        }
        m_CompressType = ReadBoundedInt(ini, section, "CompressType", 2, kAnyIntRange);
        m_CompressPass = ini.ReadString(section, "CompressPass", "");
        m_VerifyClassify = ReadBoundedInt(ini, section, "VerifyClassify", 2, kAnyIntRange);
        m_VerifyValue = ini.ReadString(section, "VerifyValue", "");
        m_PublishDate = ini.ReadString(section, "PublishDate", "");
    } catch (const std::exception&) {
        // Callers see from CompressType (still 0 when nothing was read) that the descriptor failed.
        WriteLog(m_log, lt_Error, "TPacketDescribe.Load", aFileName + " not read: " + CurrentExceptionText());
    }
    return false;
}

}  // namespace qx
