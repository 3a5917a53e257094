// The sample interpretation papers as the client runs them: the package unpacked, the paper built
// from its bank, the question audio loaded, and the interpretation view driven from the host's
// ShowPaper through every question to the hand-in gate on the fake audio backend and the fake
// clock; then the recorded answers and, in the exam-room path, the index and progress records.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "base/clock.h"
#include "common/process_session.h"
#include "files/answers/answer_result.h"
#include "files/crypto/encrypt_factory.h"
#include "files/packages/practice_unpack.h"
#include "files/results/integrity_factor.h"
#include "files/results/stu_rlt_file_verify.h"
#include "fixtures/mp3_tone.h"
#include "interpretation/answers/ky_segments.h"
#include "interpretation/ky_exam.h"
#include "interpretation/listen/ky_listen_panel.h"
#include "interpretation/support/engine_fixture.h"
#include "interpretation/view/ky_quest_show.h"
#include "model/config/config_svr_info.h"
#include "model/config/qx_config.h"
#include "model/config/table_info.h"
#include "model/config/tk_config_info.h"
#include "model/contracts/paper_show_intf.h"
#include "model/exam/paper.h"
#include "model/exam/paper_answer.h"
#include "model/exam/question.h"
#include "model/exam/stu_exam_info.h"
#include "model/material/material_compressors.h"
#include "model/services/message_presenter.h"
#include "model/services/random_source.h"
#include "model/services/session_state.h"
#include "paperbank/bal.h"
#include "paperbank/builder_paper.h"
#include "paperbank/db_access.h"
#include "platform/process/processes.h"
#include "platform/storage/file_system.h"
#include "platform/storage/temp_files.h"
#include "views/frame/screenshot.h"

namespace qx::test {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the audio bytes and the record text unchanged on every platform. A file that
// cannot be opened gives an empty string and no error, so callers have to test for emptiness or
// compare with the expected text, as Load and the Paper.qtx checks do.
std::string ReadAll(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// One row of the test table; the same body runs for each row, and these fields switch its optional
// parts on and off.
struct Case {
    const char* package;
    int paperType;
    bool examRoom;           // answer records and index files are written
    // Zero-based and compared with m_questIndex. Row two uses 3, the rest in the kinds 1, 2, 2, 3,
    // 4, so the replay check at index 4 still lies ahead when the hand-in is requested.
    int handInAtQuestion;    // the session asks for the hand-in when this question starts; -1 never
    const char* screenshot;  // taken while the stem is read; nullptr: none
};

// The members outlive a single case: the one test below calls Load twice on the same fixture, so
// whatever a case leaves behind has to be reset by Load or at the top of the loop.
class KYSamplePaper : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // Session and clock are installed as process-wide pointers to members of this fixture,
        // after the base fixture is up and before Load uses qx::Clock().
        SetSession(&session);
        SetClock(&clock);
    }
    void TearDown() override {
        // The pointers are withdrawn while the members they point at still exist, in the reverse
        // order of SetUp, so the base teardown runs without them.
        SetClock(nullptr);
        SetSession(nullptr);
        EngineFixture::TearDown();
    }

    // Unpacks the package, builds its paper and loads the audio as the waiting steps do.
    void Load(const Case& c) {
        session = TSessionState{};  // each case runs its own way
        // The run is settled before the session goes to the unpacking and before session.Run() is
        // handed to the builder, because both work with the way chosen here.
        session.SettleRun(c.examRoom ? TRunWay::ExamRoom : TRunWay::Practice, false);
        session.G_TkTmpDir = dir / "tmp/";
        fs::create_directories(session.G_TkTmpDir);
        const std::string package = std::string(QX_BINARY_DIR) + "/share/sample/" + c.package + ".zip";
        // A failed ASSERT in this helper returns from Load only, not from the test. The caller
        // therefore has to look at HasFatalFailure() before it uses the paper.
        ASSERT_TRUE(fs::exists(package)) << "the build makes " << package;
        qx::TPracticeUnpackOptions unpackOptions;
        unpackOptions.tempFiles = &qx::platform::TempFiles();
        unpackOptions.clock = &qx::Clock();
        unpackOptions.processes = &qx::platform::Processes();
        unpackOptions.fileSystem = &qx::platform::FileSystem();
        qx::TMaterialCompressors unpackArchivers;
        // The options hold a plain pointer to this local, which therefore has to stay alive until
        // UnpackPracticePackage has returned.
        unpackOptions.compressors = &unpackArchivers;
        const auto unpacked = UnpackPracticePackage(package, dir / "work", session, unpackOptions);
        ASSERT_TRUE(unpacked.ok) << unpacked.error;
        // The unpacking reports through the session as well as through its result: the
        // configuration read here gives the paper type, the bank's file name and the paper code
        // used below.
        const auto& tk = session.g_LocalParam.TkConfigInfo();
        ASSERT_TRUE(tk);
        ASSERT_EQ(tk->PaperType, c.paperType);

        auto factory = std::make_shared<TEncryptFactory>();
        // One table map serves both the access layer, which takes the shared pointer, and the
        // builder, which gets the raw one. Both must see the same object, and it has to live until
        // the paper has been built.
        auto map = std::make_shared<TDB_TableInfo>();
        // Used for reading the bank only; the view later gets the separate config member.
        TQXConfig bankConfig;
        auto db = TDBAccessFactory().CreateDBAccess(0);
        ASSERT_TRUE(db->OpenConn(unpacked.folder + "tkdata/" + tk->strDBFileName));
        auto bal = std::make_shared<TBAL>(qx::Clock());
        bal->SetDBAccess(db);
        bal->SetDB_TableInfo(map);
        TBuilderPaper builder(session, session.Run(), RandomSource());
        builder.Set_Bal(bal);
        builder.Set_Encrypt(factory);
        builder.Set_QXConfig(&bankConfig);
        builder.Set_DB_TableInfo(map.get());
        TTKData data;
        data.Encrypt = "AES";
        data.BaseKey = "PK@&RW";
        builder.Set_TK_DATA_Info(data);
        // Assigning here frees the paper of the previous case. Answers point into that paper, so
        // the test clears them before it calls Load again.
        paper = builder.GetPaperByPaperID(tk->sPaperCode, {});
        ASSERT_TRUE(paper) << builder.GetLastErrorString();
        // Each question gets an empty answer record under its QuestionKey, the key by which the
        // checks find it again. The Question pointer does not own anything: the paper does, and it
        // must outlive the use of the answers.
        for (const auto& q : paper->QuestionList) {
            auto a = std::make_unique<TQuestionAnswer>(q->QuestionKey());
            a->Question = q.get();
            answers.AddAnswer(std::move(a));
        }
        // The list runs parallel to QuestionList, one slot per question at the same index.
        // Questions without a sound file keep a null slot, so the positions never shift.
        session.qx_lstKYMS.assign(paper->QuestionList.size(), nullptr);
        for (size_t i = 0; i < paper->QuestionList.size(); ++i) {
            const TQuestion& q = *paper->QuestionList[i];
            if (q.QSoundFileName.empty()) continue;
            const std::string bytes = ReadAll(session.sPaperOperationPath + q.QSoundFileName);
            ASSERT_FALSE(bytes.empty()) << q.QSoundFileName;
            session.qx_lstKYMS[i] = std::make_shared<std::string>(bytes);
        }
        session.qx_KYMS_DU = std::make_shared<std::string>(EncodeToneMp3(0.5, 1000));

        session.g_StuExamInfo = std::make_shared<TStuExamInfo>();
        session.g_StuExamInfo->ExamSpareValue = "F";
        // The same "F" is passed to QX_CheckSignFile and to the TAnswerResult readers in the test.
        // Changing it in one place only would make the signature and record checks fail.
        integrityFactor.Set("F");  // the completion steps set both from the spare value
        session.g_StuExamInfo->ExamLength = 30;
        // These values turn up again in the folder names that the test checks: SvrChCID and
        // StuPermitcardId give UpPath/7/A1, SvrChCID and StudentNo give AnsPath/7/S1, both below
        // ProgramFolder.
        event.saveAnswerParams = {{"StudentNo", "S1"},
                                  {"SvrChCID", "7"},
                                  {"StuPermitcardId", "A1"},
                                  {"serverstarttime", "20260101080000"},
                                  {"ProgramFolder", dir / ""}};
        // Practice gets an empty client data path, and the test then expects that no data folder
        // has been created at all.
        config.SetClientDataPath(c.examRoom ? dir / "data/" : std::string());
        // The paper structure has to lie in the client data folder before the view starts, because
        // the test expects copies of it in both answer folders.
        if (c.examRoom) dir.write("data/UpPath/A1/Paper.qtx", "paper structure");
    }

    // The hooks write what the view reports into the fixture's members. They capture this, so the
    // view must not outlive the fixture; the test keeps it local to one pass of its loop.
    TKYViewHooks Hooks() {
        TKYViewHooks h;
        h.addToLogRecList = [this](int op, const std::string& r) { events.emplace_back(op, r); };
        h.postMain = [this](int w, int l) { mainPosts.emplace_back(w, l); };
        // A quit without a text is stored as "quit", because the waiting loop recognises a quit by
        // quitText no longer being empty.
        h.quit = [this](const std::string& t, int) { quitText = t.empty() ? "quit" : t; };
        h.showMessage = [this](const std::string& t, int) { messages.push_back(t); };
        h.stopExamClock = [this](bool stop) { clockStopped = stop; };
        h.examLengthMinutes = [] { return 30; };
        return h;
    }

    // One pass of the outside world: the audio plays to its end, the examinee speaks half a
    // second, the engine's timer runs and the clock moves on.
    void Drive() {
        // Jumps straight to the end of the stream, so a sound of any length is over within one
        // pass.
        if (auto* s = fake.lastStream; s && s->playing) s->Advance(s->Length());
        // Samples are fed only while the engine is capturing. Half a second of sound goes in while
        // the clock moves on 250 ms, so recorded time runs twice as fast as the fake clock.
        if (fake.Capturing()) fake.Feed(tonePcm(0.5, 330.0, 9000, engine->qx_SampleRate));
        // Called directly after the audio has moved, so the handler deals with the new playback
        // and capture state in the same pass.
        engine->playTimerTimer();
        clock.Advance(250);
    }

    // The same moment as the serverstarttime parameter in Load; keep the two in step.
    FakeClock clock{EncodeDateTime(2026, 1, 1, 8, 0, 0)};
    TSessionState session;
    TRecordingMessagePresenter samplePaperMessages;
    TAnswerLogState answerLog;  // the run's
    TIntegrityFactor integrityFactor;
    TEncryptFactory checkerCipher;
    // Members are built in the order of their declaration, so this has to stay below
    // checkerCipher, which its initialiser uses.
    const TStuRltFileVerifyExt resultChecker{checkerCipher, platform::TempFiles(), {}};  // the run's
    TQXConfig config;
    std::unique_ptr<TPaper> paper;
    TPaperAnswer answers;
    std::shared_ptr<TScriptedPaperEvent> eventPtr = std::make_shared<TScriptedPaperEvent>();
    // A shorthand for the object behind eventPtr. The reference is bound during construction, so
    // it must be declared after the pointer, and eventPtr must not be pointed at another object
    // later.
    TScriptedPaperEvent& event = *eventPtr;
    TKYExam facade{engines};
    std::vector<std::pair<int, std::string>> events;
    std::vector<std::pair<int, int>> mainPosts;
    std::vector<std::string> messages;
    std::string quitText;
    bool clockStopped = false;
};

// The two rows cover different paths: the consecutive paper runs in the exam-room way to its
// natural end, the simultaneous one in the practice way with an early hand-in during the rest.
TEST_F(KYSamplePaper, RunsEveryQuestionToTheHandInGate) {
    const Case cases[] = {
        {"interp_consecutive", 1, true, -1, nullptr},
        {"interp_simultaneous", 2, false, 3, "ky_sample_stem"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.package);
        // This has to come before Load, which frees the old paper that these answers point into
        // and then adds the new ones.
        answers.Clear();
        events.clear();
        mainPosts.clear();
        Load(c);
        if (HasFatalFailure()) return;
        // The view is created anew for each case and destroyed at the end of the pass. It works on
        // pointers to the fixture's session, clock, log and checker rather than on its own.
        TfrmKYQuestShow view(&facade, Hooks(), nullptr,
                             TQuestShowParts{&session,
                                             &session.Run(),
                                             &clock,
                                             &samplePaperMessages,
                                             nullptr,
                                             {},
                                             nullptr,
                                             &answerLog,
                                             &integrityFactor,
                                             &resultChecker});
        view.resize(1024, 694);
        view.show();
        view.ShowPaper(paper.get(), &answers, &config, eventPtr);
        const auto& list = view.QuestionList();
        ASSERT_EQ(list.size(), 5u);
        const std::vector<int> kinds{list[0]->QTypeKY, list[1]->QTypeKY, list[2]->QTypeKY, list[3]->QTypeKY,
                                     list[4]->QTypeKY};
        // The checks below rely on this order: indexes 1 and 2 are the recorded questions, 3 is
        // the rest where the hand-in is requested, and 4 is the replay check.
        EXPECT_EQ(kinds, (std::vector<int>{1, 2, 2, 3, 4}));
        TKYStepState& st = view.Runner().State();

        // The condition below runs many times, so these flags make sure that the screenshot, the
        // hand-in request and the confirmation happen once each.
        bool shot = false, gateAsked = false, confirmed = false;
        int gate = 0;
        // The condition does the driving itself: every poll moves audio and clock on, then reacts
        // to what the view shows. It ends when the index has passed the last question, when the
        // view has quit, or, after an early hand-in, when the replay check is done; in that last
        // case the index does not move past the list.
        const bool done = waitFor(
            [&] {
                Drive();
                // Read once after Drive, so the hand-in request and the end condition of this pass
                // work on the same index.
                const int index = st.m_questIndex.load();
                if (c.screenshot && !shot && view.StemPane()->parentWidget()->isVisible()) {
                    shot = true;
                    EXPECT_TRUE(view.StemPane()->toPlainText().contains("Good morning"));
                    const QStringList saved = QX_SaveScreenshots(QStringLiteral(QX_BINARY_DIR "/screenshots"),
                                                                 c.screenshot, [&](QSize screen) {
                                                                     view.resize(screen);
                                                                     view.move(0, 0);
                                                                     return QList<QWidget*>{&view};
                                                                 });
                    EXPECT_EQ(saved.size(), 2);
                    // The callback has resized the view for the pictures, so the normal size is
                    // restored before the run goes on.
                    view.resize(1024, 694);
                }
                if (c.handInAtQuestion >= 0 && !gateAsked && index == c.handInAtQuestion) {
                    gateAsked = true;
                    // Asking is not a plain query, since the call also stores its decision in the
                    // state. The first answer is kept because a later call gives a different one.
                    gate = view.CanAutoHandPaper();
                }
                // A visible replay area is not enough: bQX_RC_Replay_Init must be set too, so the
                // confirmation is clicked only after the replay has been prepared.
                if (!confirmed && view.ListenPanel() && view.ReplayArea()->isVisible() &&
                    st.bQX_RC_Replay_Init.load()) {
                    confirmed = true;
                    // One entry for each of the two recorded questions, although the first of them
                    // was saved in two segments.
                    EXPECT_EQ(view.ListenPanel()->QuestRecordList.size(), 2u);
                    // Only the row without a stem picture writes this one, so the two cases do not
                    // overwrite each other's file.
                    if (!c.screenshot)
                        QX_SaveScreenshots(QStringLiteral(QX_BINARY_DIR "/screenshots"), "ky_sample_replay",
                                           [&](QSize screen) {
                                               view.resize(screen);
                                               view.move(0, 0);
                                               return QList<QWidget*>{&view};
                                           });
                    view.ListenPanel()->btnReplayOK->click();
                }
                // After an early hand-in the paper stops at its replay check once that has ended.
                return index >= static_cast<int>(list.size()) || !quitText.empty() ||
                       (gateAsked && st.qx_iAutoHandPaper.load() == KYAuto_Free &&
                        st.m_questStep0.load() == KYStep_Done);
            },
            120000);
        ASSERT_TRUE(done) << "stopped at question " << st.m_questIndex.load() << " step "
                          << st.m_questStep.load();
        EXPECT_EQ(quitText, "");
        EXPECT_TRUE(confirmed);
        if (c.screenshot) {
            EXPECT_TRUE(shot);
        }
        // With the replay check still to come the hand-in has to wait for it.
        if (c.handInAtQuestion >= 0) {
            EXPECT_EQ(gate, KYAuto_ReplayPending);
        }
        // With the replay check behind it, the same call gives way to the hand-in in both cases,
        // whether or not one was requested earlier.
        EXPECT_EQ(view.CanAutoHandPaper(), KYAuto_Free);
        // The pair is posted once per paper, by the replay check: 1,0 when it opens and 1,1 when
        // it closes.
        EXPECT_EQ(mainPosts, (std::vector<std::pair<int, int>>{{1, 0}, {1, 1}}));
        EXPECT_NE(std::find(events.begin(), events.end(), std::pair<int, std::string>{6030, "1"}),
                  events.end());
        // The replay check stops the exam clock and has to let it run again; a run that left it
        // stopped would show here.
        EXPECT_FALSE(clockStopped);

        // Recorded answers: the 65-second recording gives two signed segments, the other one.
        const TQuestion* first = list[1];
        const TQuestion* second = list[2];
        // StuAnswerFile holds all segment names of a question in one string, and KYSegmentNames
        // splits it. The counts depend on the recording lengths in the sample packages.
        const auto names1 = KYSegmentNames(answers.FindAnswer(first->QuestionKey())->StuAnswerFile);
        const auto names2 = KYSegmentNames(answers.FindAnswer(second->QuestionKey())->StuAnswerFile);
        EXPECT_EQ(names1.size(), 2u);
        EXPECT_EQ(names2.size(), 1u);
        const std::string upload = dir / "UpPath/7/A1/";
        for (const auto* q : {first, second}) {
            // In the exam room the signed originals lie in a folder per question below the client
            // data path, with copies in the upload folder. In practice the upload folder is the
            // only place.
            const std::string folder = c.examRoom ? dir / ("data/UpPath/A1/" + q->QuestionID + "/") : upload;
            for (const auto& n : KYSegmentNames(answers.FindAnswer(q->QuestionKey())->StuAnswerFile)) {
                // rfind with position 0 looks at the start of the name only, so this is a prefix
                // test: the name must begin with the question's own id followed by _000.
                EXPECT_EQ(n.rfind(q->QuestionID + "_000", 0), 0u) << n;
                EXPECT_TRUE(TAnswerResult::QX_CheckSignFile("F", "A1", folder + n)) << folder + n;
                EXPECT_TRUE(fs::exists(upload + n)) << n;
            }
        }
        // This includes the questions without a recording and the rest that the early hand-in cut
        // short.
        for (const TQuestion* q : list) EXPECT_TRUE(q->QFinish2) << q->QuestionID;
        if (c.examRoom) {
            for (const auto* q : {first, second}) {
                TAnswerResult index("F");
                ASSERT_TRUE(index.LoadFromFile(view.Store()->IndexFile(*q))) << index.QX_LastErrMsg;
                EXPECT_EQ(index.FOperation, 6010);
                // The index record repeats the segment list of the answer, so the two must agree
                // to the letter.
                EXPECT_EQ(index.FRemark, answers.FindAnswer(q->QuestionKey())->StuAnswerFile);
            }
            // each question was started ("B") and finished ("A"), in that order
            std::vector<std::string> files;
            TAnswerResult::EnumFileList(dir / "data/UpPath/A1/30004", ".qtx", files);
            std::sort(files.begin(), files.end());  // the names carry the time
            std::vector<std::string> letters;
            for (const auto& f : files) {
                TAnswerResult r("F");
                ASSERT_TRUE(r.LoadFromFile(f)) << f;
                letters.push_back(r.FCurQuestionAnswer);
            }
            // The files are sorted by name and not by letter, so "B" before "A" shows the order in
            // time and not an alphabetical one.
            EXPECT_EQ(letters, (std::vector<std::string>{"B", "A"}));
            // the answer folders in the program folder start with the paper structure
            EXPECT_EQ(ReadAll(dir / "UpPath/7/A1/Paper.qtx"), "paper structure");
            EXPECT_EQ(ReadAll(dir / "AnsPath/7/S1/Paper.qtx"), "paper structure");
        } else {
            // The practice way must leave no trace of the exam-room records: neither the client
            // data folder nor an index file.
            EXPECT_FALSE(fs::exists(dir / "data"));
            EXPECT_FALSE(fs::exists(view.Store()->IndexFile(*first)));
        }
        // Without this, files of the exam-room case would still be there for the practice case,
        // whose check that no data folder exists would then fail.
        fs::remove_all(dir / "UpPath");
        fs::remove_all(dir / "data");
        fs::remove_all(dir / "work");
    }
}

}  // namespace
}  // namespace qx::test
