#pragma once
// The exam-room frame: "B>SEQ>time>Cmd>OldCmd>len>data>E", the data as "key:value" items joined
// by ";" with every ">" written as "&gt", and the length counted in UTF-16 code units. Text is
// UTF-8 inside the program; the transport turns it into UTF-16LE on the wire.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/contracts/protocol_intf.h"

namespace qx {

inline constexpr char CN_Item_Separate = '>';
inline constexpr char CN_SubItem_Separate = ';';
inline constexpr char CN_Key_Value_Separate = ':';

// Decode error codes.
inline constexpr int CN_Frame_OK = 0;
inline constexpr int CN_Frame_StructureError = 1;
inline constexpr int CN_Frame_LengthError = 2;
inline constexpr int CN_Frame_DataError = 3;

class TCommFrame : public TQXObject, public ICommFrame {
public:
    TCommFrame() { InitFrame(); }

    int Get_Cmd() const override { return m_Cmd; }
    std::string Get_Data() const override { return m_IsValid ? m_FrameString : std::string(); }
    int Get_DataLength() const override { return m_DataLength; }
    TFrameDictionary& Get_DataValues() override { return m_DataValues; }
    const TFrameDictionary& Get_DataValues() const override { return m_DataValues; }
    TDateTime Get_FrameTime() const override { return m_FrameTime; }
    int Get_OldCmd() const override { return m_OldCmd; }
    int Get_SEQ() const override { return m_SEQ; }
    std::string Get_StartCH() const override { return m_StartCH; }
    std::string Get_EndCH() const override { return m_EndCH; }
    bool Get_IsValidFrame() const override { return m_IsValid; }
    std::string Get_SourceAddress() const override { return m_SourceAddress; }
    int Get_SourcePort() const override { return m_SourcePort; }

    void Set_Cmd(int value) override;
    void Set_EndCH(const std::string& value) override;
    void Set_FrameTime(TDateTime value) override { m_FrameTime = value; }
    void Set_SEQ(int value) override;
    void Set_OldCmd(int value) override;
    void Set_StartCH(const std::string& value) override;
    void Set_SourceAddress(const std::string& value) override { m_SourceAddress = value; }
    void Set_SourcePort(int value) override { m_SourcePort = value; }

    bool Decode(const std::string& msg, int& ErrCode) override;
    std::string EnCode(int& ErrCode) override;
    void InitFrame() override;

private:
    std::string m_StartCH;
    std::string m_EndCH;
    TDateTime m_FrameTime = 0;
    int m_SEQ = 0;
    int m_Cmd = 0;
    int m_OldCmd = 0;
    int m_DataLength = 0;
    std::string m_FrameString;
    TFrameDictionary m_DataValues;
    bool m_IsValid = false;
    std::string m_SourceAddress;
    int m_SourcePort = 0;
};

using TCommFramePtr = std::shared_ptr<TCommFrame>;

// Builders and parsers of frames (no state).
class TCommFrameHelper {
public:
    // The data field of a dictionary: "k:v" items joined by ";", " " when empty, ">" as "&gt".
    static std::string EncodeData(const TFrameDictionary& data);
    // Empties the dictionary and fills it from a data field; False on a repeated key.
    static bool DecodeData(const std::string& strData, TFrameDictionary& dictionary);
    // A new frame, or none when the text is not a valid frame.
    static TCommFramePtr DecodeFrame(const std::string& msg, int& ErrCode);
    // The builders stamp the frame with frameTime, the sender's clock reading.
    // A new encoded frame; ErrCode 0.
    static TCommFramePtr EncodeFrame(int cmd, int oldcmd, int seq, TDateTime frameTime,
                                     const TFrameDictionary* data, int& ErrCode);
    // Resets aFrame, sets the numbers, copies the data and encodes; 1 without a frame, else 0.
    static int EncodeFrame(ICommFrame* aFrame, int cmd, int oldcmd, int seq, TDateTime frameTime,
                           const TFrameDictionary* data);
    // As EncodeFrame, with the items decoded from a data field; 1 without a frame or when the
    // field does not decode (the frame is then reset).
    static int EncodeFrameEx(ICommFrame* aFrame, int cmd, int oldcmd, int seq, TDateTime frameTime,
                             const std::string& data);
    // A new frame when the data field decodes, else none.
    static TCommFramePtr EncodeFrameEx(int cmd, int oldcmd, int seq, TDateTime frameTime,
                                       const std::string& data, int& ErrCode);
};

// The splitting rule of frames and data fields: the separator, CR and LF end a piece; a quote
// (' or ") opens a stretch that only the same quote closes, inside which nothing ends a piece;
// empty pieces are dropped; reading stops at the end or the first NUL.
std::vector<std::string> SplitFramePieces(std::string_view text, char separator);

// Length of UTF-8 text in UTF-16 code units (an invalid byte counts as one unit, as it becomes
// U+FFFD on the wire).
int Utf16Length(std::string_view utf8);

// "%12.5f" with "." whatever the locale; with width 0 no padding ("%5.5f").
std::string FormatFrameTime(TDateTime value, int width = 12);

// Why a key/value pair would not come back unchanged after encoding and decoding; empty when it
// would. The wire format stays as it is: senders log this instead of sending silently.
std::string FrameItemRoundTripProblem(const std::string& key, const std::string& value);

}  // namespace qx
