/*
 * Runs RegisterPackage against a resolver that records what it is handed instead of creating
 * anything. The table test compares the recorded rows for each ordinal with an expected list, and
 * the other tests look at the creator inside the class reference and at exceptions thrown by the
 * resolver. Class creators are process-wide state, so a test that sets one has to clear it again.
 */
#include "model/contracts/registration.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace qx {
namespace {

class RecordingResolver : public TResolverBase {
public:
    struct Call {
        std::string cls, intf, alias;
        bool canCreate = false;
        bool operator==(const Call&) const = default;
    };
    void RegisterType(const TClassRef& AClass, const std::string& AIntfName,
                      const std::string& AAlias) override {
        // Throws before recording, so a refused row leaves no entry in calls.
        if (AIntfName == failOn) throw std::runtime_error("refused " + AIntfName);
        // The creator is reduced to whether it is set, which keeps Call comparable.
        calls.push_back({AClass.ClassName, AIntfName, AAlias, static_cast<bool>(AClass.Create)});
    }
    std::vector<Call> calls;
    std::string failOn;
};

TEST(Registration, EveryRoutineRegistersItsRowsInOrder) {
    using C = RecordingResolver::Call;
    // Indexed by ordinal, so the empty rows at 0 and 4 hold the places of ordinals that register
    // nothing. Rows leave canCreate at false, which matches only while no creator is set for these
    // classes.
    const std::vector<std::vector<C>> expected = {
        {},
        {{"TCommunicateClient", "ICommunicateClient", ""}, {"TCommunicateServer", "ICommunicateServer", ""}},
        {{"TADODBAccess", "IDBAccess", ""}, {"TDBAccessFactory", "IDBAccessFactory", ""}},
        {{"TBAL", "IBAL", ""}},
        {},
        {{"TPaperShow", "IPaperShow", ""}},
        {{"TBuilderPaper", "IBuilderPaper", ""}},
        {{"TSaveAnswer", "ISaveAnswerOrHandPaper", ""}},
        {{"TLogService", "ILogService", ""}},
        {{"TProtocolResolveServer", "IProtocolResolveServer", ""},
         {"TProtocolResolveClient", "IProtocolResolveClient", ""}},
        {{"TFtpTransferClient", "IFileTransferClient", ""}},
        {{"TEncryptFactory", "IEncryptFactory", ""}},
        {{"TFileCompressFactory", "IFileCompressFactory", ""},
         {"TzipforgeCompress", "IFileCompress", "zipforge"},
         {"TzipxlxCompress", "IFileCompress", "zipxlx"}},
        {{"TStartApp", "IStartApp", ""}},
    };
    for (int ordinal = 0; ordinal <= 14; ++ordinal) {
        auto resolver = std::make_shared<RecordingResolver>();
        bool isRoutine = ordinal >= 1 && ordinal <= 13 && ordinal != 4;
        EXPECT_EQ(RegisterPackage(ordinal, resolver), isRoutine) << ordinal;
        const std::vector<C> none;
        // Ordinal 14 lies past the last entry, 13, and must not index the table.
        EXPECT_EQ(resolver->calls, ordinal < 14 ? expected[ordinal] : none) << "ordinal " << ordinal;
    }
    EXPECT_FALSE(RegisterPackage(3, nullptr));
}

TEST(Registration, ClassReferenceCarriesTheCreatorOnceKnown) {
    auto resolver = std::make_shared<RecordingResolver>();
    RegisterPackage(8, resolver);
    EXPECT_FALSE(resolver->calls.at(0).canCreate);

    SetClassCreator("TLogService", [] { return std::make_shared<int>(8); });
    RegisterPackage(8, resolver);
    EXPECT_TRUE(resolver->calls.at(1).canCreate);
    SetClassCreator("TLogService", nullptr);
}

TEST(Registration, ResolverErrorReachesTheCallerAndEarlierRegistrationsStay) {
    auto resolver = std::make_shared<RecordingResolver>();
    resolver->failOn = "IFileCompress";
    EXPECT_THROW(RegisterPackage(12, resolver), std::runtime_error);
    // Ordinal 12 registers its factory first, then fails on the zipforge row, so zipxlx is never
    // reached.
    ASSERT_EQ(resolver->calls.size(), 1u);
    EXPECT_EQ(resolver->calls[0].intf, "IFileCompressFactory");

    // The resolver base itself answers nothing.
    EXPECT_THROW(RegisterPackage(3, std::make_shared<TResolverBase>()), EAbstractError);
}

}  // namespace
}  // namespace qx
