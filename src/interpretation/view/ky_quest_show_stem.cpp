/*
 * Fills and adjusts the pane that shows a question's rich text. ShowStem loads the text afresh and
 * brings it to the current zoom, StemZoom rescales the text already loaded, and StemHighlight
 * colours the selection. The zoom step in m_stemZoom outlasts a change of question, so the font
 * sizes in the document must match that step at all times; both zoom paths go through ScaleFonts
 * for this.
 */
#include "interpretation/view/ky_quest_show.h"
// The interpretation view's stem pane: the question's text, its highlight and zoom.

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <filesystem>

#include "appcore/wait_until.h"
#include "base/clock.h"
#include "base/paths.h"
#include "base/strings.h"
#include "files/results/stu_rlt_file_verify.h"
#include "interpretation/answers/ky_segments.h"
#include "interpretation/ky_exam.h"
#include "interpretation/listen/ky_listen_panel.h"
#include "interpretation/view/ky_main_post.h"
#include "model/config/ini_reader_writer.h"
#include "model/config/qx_config.h"
#include "model/config/tk_config_info.h"
#include "model/exam/classify.h"
#include "model/exam/paper.h"
#include "model/exam/paper_answer.h"
#include "model/exam/question.h"
#include "model/exam/stu_exam_info.h"
#include "model/locator/quit_sequence.h"
#include "model/services/session_state.h"
#include "records/answer_record_routes.h"
#include "richtext/qt/stem_loader.h"
#include "theme/theme.h"

namespace qx {

namespace fs = std::filesystem;

namespace {

// Scales every font size of the document by ratio (explicit sizes included).
void ScaleFonts(QTextDocument* doc, double ratio) {
    if (ratio == 1.0) return;
    // Collected first: changing a format merges and splits the fragments being walked.
    struct Run {
        int position, length;
        double size;
    };
    std::vector<Run> runs;
    // A font set in pixels reports a point size of -1, and 12 points then stand in for it.
    const double fallback = doc->defaultFont().pointSizeF() > 0 ? doc->defaultFont().pointSizeF() : 12;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (!f.isValid()) continue;
            // This is 0 for text without a size of its own; it gets the fallback, so it scales
            // along with the rest.
            const double size = f.charFormat().fontPointSize();
            runs.push_back({f.position(), f.length(), size > 0 ? size : fallback});
        }
    }
    QTextCursor c(doc);
    // One edit block makes the whole rescaling a single change of the document. The stored
    // positions stay valid throughout, because formatting alters no characters.
    c.beginEditBlock();
    for (const Run& r : runs) {
        c.setPosition(r.position);
        c.setPosition(r.position + r.length, QTextCursor::KeepAnchor);
        QTextCharFormat m;
        // Sizes stop at 4 points: 6 points at ratio 0.55 would give 3.3 and become 4.
        m.setFontPointSize(std::max(4.0, r.size * ratio));
        c.mergeCharFormat(m);
    }
    c.endEditBlock();
}

// Linear in the step, with step 0 as the original size: -3 gives 0.55 and 6 gives 1.9.
double ZoomFactor(int step) { return 1.0 + 0.15 * step; }

}  // namespace

// ---- stem pane ---------------------------------------------------------------------------------

void TfrmKYQuestShow::ShowStem(int index) {
    TQuestion* q = m_runner.State().At(index);
    // Without a question at this index the pane keeps what it was showing.
    if (!q) return;
    pnlRV->clear();
    QX_LoadRTFFromStream(pnlRV->document(), q->questiondescription);
    // The freshly loaded text has its original sizes, so the full factor applies here, not the
    // ratio between two steps as in StemZoom.
    ScaleFonts(pnlRV->document(), ZoomFactor(m_stemZoom));
    pnlRV->verticalScrollBar()->setValue(0);
    pnlStem->show();
    pnlStem->raise();
}

void TfrmKYQuestShow::StemHighlight(bool on) {
    // The colour is remembered even when nothing is selected. Switching off paints the second
    // colour over the selection; it does not remove the background.
    m_FontInfoBackColor = on ? TColorToQColor(0x00FFFF) : TColorToQColor(14613229);
    const int scroll = pnlRV->verticalScrollBar()->value();
    QTextCursor c = pnlRV->textCursor();
    if (c.hasSelection()) {
        QTextCharFormat f;
        f.setBackground(m_FontInfoBackColor);
        c.mergeCharFormat(f);
    }
    pnlRV->verticalScrollBar()->setValue(scroll);
}

void TfrmKYQuestShow::StemZoom(int step) {
    // A step of 2 enlarges, any other value shrinks. At the limits -3 and 6 the clamp gives the
    // present step again and nothing is done.
    const int next = std::clamp(m_stemZoom + (step == 2 ? 1 : -1), -3, 6);
    if (next == m_stemZoom) return;
    const int scroll = pnlRV->verticalScrollBar()->value();
    // The text already carries the old factor, so only the quotient is applied. From step 1 to 2
    // that is 1.30 / 1.15, which takes 11.5 points to 13 for text that began at 10.
    ScaleFonts(pnlRV->document(), ZoomFactor(next) / ZoomFactor(m_stemZoom));
    m_stemZoom = next;
    pnlRV->verticalScrollBar()->setValue(scroll);
}

}  // namespace qx
