#include "link/core/comm_frame.h"

#include <charconv>
#include <cmath>

#include "base/convert.h"
#include "base/date_range.h"
#include "base/datetime.h"
#include "base/strings.h"
#include "link/core/wire_text.h"

namespace qx {

// ---- TCommFrame ----

void TCommFrame::Set_Cmd(int value) {
    if (value != m_Cmd) m_IsValid = false;
    m_Cmd = value;
}

void TCommFrame::Set_EndCH(const std::string& value) {
    if (value != m_EndCH) m_IsValid = false;
    m_EndCH = value;
}

void TCommFrame::Set_SEQ(int value) {
    if (value != m_SEQ) m_IsValid = false;
    m_SEQ = value;
}

void TCommFrame::Set_OldCmd(int value) {
    if (value != m_OldCmd) m_IsValid = false;
    m_OldCmd = value;
}

void TCommFrame::Set_StartCH(const std::string& value) {
    if (value != m_StartCH) m_IsValid = false;
    m_StartCH = value;
}

void TCommFrame::InitFrame() {
    m_DataValues.Clear();
    m_StartCH = "B";
    m_EndCH = "E";
    m_FrameTime = 0;
    m_SEQ = 0;
    m_Cmd = 0;
    m_OldCmd = 0;
    m_DataLength = 0;
    m_FrameString.clear();
    m_IsValid = false;
}

std::string TCommFrame::EnCode(int& ErrCode) {
    ErrCode = CN_Frame_OK;
    m_StartCH = "B";
    m_EndCH = "E";
    const std::string data = TCommFrameHelper::EncodeData(m_DataValues);
    m_DataLength = Utf16Length(data);
    m_FrameString = m_StartCH + CN_Item_Separate + std::to_string(m_SEQ) + CN_Item_Separate +
                    FormatFrameTime(m_FrameTime) + CN_Item_Separate + std::to_string(m_Cmd) +
                    CN_Item_Separate + std::to_string(m_OldCmd) + CN_Item_Separate +
                    std::to_string(m_DataLength) + CN_Item_Separate + data + CN_Item_Separate + m_EndCH;
    m_IsValid = true;
    return m_FrameString;
}

bool TCommFrame::Decode(const std::string& msg, int& ErrCode) {
    InitFrame();
    ErrCode = CN_Frame_OK;
    const std::vector<std::string> pieces = SplitFramePieces(msg, CN_Item_Separate);
    ErrCode = CN_Frame_StructureError;
    if (pieces.size() < 8) return false;
    if (Trim(pieces[0]) != "B") return false;
    // Header numbers are decimal, as the values of the data field are: "$132" and "0x132" are no
    // command number.
    const auto toInt = [](const std::string& s, int& out) {
        auto v = tryStrToIntDecimal(s);
        if (!v) return false;
        out = *v;
        return true;
    };
    if (!toInt(pieces[1], m_SEQ)) return false;
    // The frame time is a date: a number no date can be is no frame time.
    auto t = tryStrToDateTimeValue(pieces[2]);
    if (!t) return false;
    m_FrameTime = *t;
    if (!toInt(pieces[3], m_Cmd) || !toInt(pieces[4], m_OldCmd) || !toInt(pieces[5], m_DataLength))
        return false;
    const std::string& data = pieces[6];
    if (Trim(pieces[7]) != "E") return false;
    ErrCode = CN_Frame_LengthError;
    if (m_DataLength != Utf16Length(data)) return false;
    ErrCode = CN_Frame_DataError;
    if (!TCommFrameHelper::DecodeData(data, m_DataValues)) return false;
    m_FrameString = msg;
    ErrCode = CN_Frame_OK;
    m_IsValid = true;
    return true;
}

// ---- TCommFrameHelper ----

std::string TCommFrameHelper::EncodeData(const TFrameDictionary& data) {
    std::string s;
    for (const auto& [k, v] : data) {
        if (!s.empty()) s += CN_SubItem_Separate;
        s += k;
        s += CN_Key_Value_Separate;
        s += v;
    }
    if (data.empty()) s = " ";
    return ReplaceAll(s, ">", "&gt");
}

bool TCommFrameHelper::DecodeData(const std::string& strData, TFrameDictionary& dictionary) {
    dictionary.Clear();
    const std::string text = ReplaceAll(strData, "&gt", ">");
    const std::vector<std::string> items = SplitFramePieces(text, CN_SubItem_Separate);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string item = Trim(items[i]);
        const std::size_t colon = item.find(CN_Key_Value_Separate);
        std::string key, value;
        if (colon != std::string::npos && colon >= 1) {
            key = item.substr(0, colon);
            value = item.substr(colon + 1);
        } else {
            key = std::to_string(i);
            value = colon == std::string::npos ? item : item.substr(colon + 1);
        }
        if (!dictionary.Add(key, value)) return false;
    }
    return true;
}

TCommFramePtr TCommFrameHelper::DecodeFrame(const std::string& msg, int& ErrCode) {
    auto frame = std::make_shared<TCommFrame>();
    if (!frame->Decode(msg, ErrCode)) return nullptr;
    return frame;
}

TCommFramePtr TCommFrameHelper::EncodeFrame(int cmd, int oldcmd, int seq, TDateTime frameTime,
                                            const TFrameDictionary* data, int& ErrCode) {
    auto frame = std::make_shared<TCommFrame>();
    EncodeFrame(frame.get(), cmd, oldcmd, seq, frameTime, data);
    ErrCode = CN_Frame_OK;
    return frame;
}

int TCommFrameHelper::EncodeFrame(ICommFrame* aFrame, int cmd, int oldcmd, int seq, TDateTime frameTime,
                                  const TFrameDictionary* data) {
    if (!aFrame) return 1;
    aFrame->InitFrame();
    aFrame->Set_Cmd(cmd);
    aFrame->Set_OldCmd(oldcmd);
    aFrame->Set_SEQ(seq);
    aFrame->Set_FrameTime(frameTime);
    if (data)
        for (const auto& [k, v] : *data) aFrame->Get_DataValues().AddOrSetValue(k, v);
    int err = 0;
    aFrame->EnCode(err);
    return err;
}

int TCommFrameHelper::EncodeFrameEx(ICommFrame* aFrame, int cmd, int oldcmd, int seq, TDateTime frameTime,
                                    const std::string& data) {
    if (!aFrame) return 1;
    aFrame->InitFrame();
    aFrame->Set_Cmd(cmd);
    aFrame->Set_OldCmd(oldcmd);
    aFrame->Set_SEQ(seq);
    aFrame->Set_FrameTime(frameTime);
    if (!DecodeData(data, aFrame->Get_DataValues())) {
        aFrame->InitFrame();
        return 1;
    }
    int err = 0;
    aFrame->EnCode(err);
    return err;
}

TCommFramePtr TCommFrameHelper::EncodeFrameEx(int cmd, int oldcmd, int seq, TDateTime frameTime,
                                              const std::string& data, int& ErrCode) {
    auto frame = std::make_shared<TCommFrame>();
    ErrCode = EncodeFrameEx(frame.get(), cmd, oldcmd, seq, frameTime, data);
    return frame->Get_IsValidFrame() ? frame : nullptr;
}

// ---- helpers ----

std::vector<std::string> SplitFramePieces(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    std::string cur;
    char quote = 0;
    for (char c : text) {
        if (c == '\0') break;
        if (quote) {
            cur += c;
            if (c == quote) quote = 0;
            continue;
        }
        if (c == separator || c == '\r' || c == '\n') {
            if (!cur.empty()) pieces.push_back(std::move(cur));
            cur.clear();
            continue;
        }
        if (c == '\'' || c == '"') quote = c;
        cur += c;
    }
    if (!cur.empty()) pieces.push_back(std::move(cur));
    return pieces;
}

int Utf16Length(std::string_view utf8) {
    int n = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp;
        i += DecodeUtf8At(utf8, i, cp);
        n += cp >= 0x10000 ? 2 : 1;
    }
    return n;
}

std::string FormatFrameTime(TDateTime value, int width) {
    char buf[64];
    if (!std::isfinite(value)) value = 0;
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 5);
    std::string s = ec == std::errc() ? std::string(buf, end) : std::string("0.00000");
    if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), ' ');
    return s;
}

std::string FrameItemRoundTripProblem(const std::string& key, const std::string& value) {
    const auto hasAny = [](const std::string& s, std::string_view chars) {
        return s.find_first_of(chars) != std::string::npos;
    };
    static constexpr std::string_view kBreakers("\0;'\"\r\n", 6);
    if (key.empty()) return "empty key";
    if (hasAny(key, kBreakers) || key.find(':') != std::string::npos)
        return "key holds ':', ';', a quote, CR, LF or NUL";
    if (key.find("&gt") != std::string::npos) return "key holds \"&gt\"";
    if (static_cast<unsigned char>(key.front()) <= ' ') return "key starts with a blank or control character";
    if (hasAny(value, kBreakers)) return "value holds ';', a quote, CR, LF or NUL";
    if (value.find("&gt") != std::string::npos) return "value holds \"&gt\"";
    if (!value.empty() && static_cast<unsigned char>(value.back()) <= ' ')
        return "value ends with a blank or control character";
    return {};
}

}  // namespace qx
