// SPDX-License-Identifier: Apache-2.0
#include "quality/ui/stream_quality_window.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

#include "quality/stream_quality.h"
#include "quality/ui/event_log_model.h"
#include "quality/ui/quality_chart.h"
#include "quality/ui/quality_table_model.h"
#include "ui_shared/dialog_units.h"
#include "ui_shared/string_table.h"

namespace str = kestrine::str;
using kestrine::EventColumn;
using kestrine::QualityColumn;

namespace {

// Each column as wide as its title or the widest text it usually holds.
const char* const kColumnSamples[int(QualityColumn::Count)] = {
    "user@192.0.2.1 (DEADBEEF)",
    "user@192.0.2.1 (DEADBEEF)",
    "Received",
    "100.0",
    "100.0",
    "-123456",
    "1000.0",
    "1000.0",
    "4.50",
    "0000",
    "000",
    "000",
    "100000",
};

// Returns a table owned by `parent`. Both tables of the window come from here, so they share row
// selection and row height; the caller sets the model and, after it, the column widths.
QTableView* NewTable(QWidget* parent, const char* objectName, const char* accessibleName, const char* help) {
    auto* table = new QTableView(parent);
    table->setObjectName(QString::fromLatin1(objectName));
    table->setAccessibleName(QString::fromLatin1(accessibleName));
    table->setWhatsThis(QString::fromLatin1(help));
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setWordWrap(false);
    table->verticalHeader()->hide();
    // One fixed height for every row: 20,000 rows need no measuring.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The hidden vertical header still sets the row height: a font 15 pixels high gives rows of
    // 21. The height is taken once, from the font the table has at this moment.
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    table->horizontalHeader()->setHighlightSections(false);
    return table;
}

// The widest line of `text`, with room for the cell's margins and a sort arrow.
int TextWidth(const QTableView* table, const QString& text) {
    int widest = 0;
    // A column title may span several lines, and the widest one counts: lines of 20 and 35 pixels
    // give 35 + 14 = 49. An empty text still gives 14.
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, table->fontMetrics().horizontalAdvance(line));
    return widest + 14;
}

}  // namespace

StreamQualityWindow::StreamQualityWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("streamQualityWindow"));
    setWindowTitle(QString::fromLatin1(str::kQualityWindowTitle));
    setModal(false);
    // Must come before the tables are built: they inherit this font, and their row heights and
    // column widths are measured with it.
    setFont(kestrine::DialogFont());

    BuildTable();
    m_chart = new kestrine::QualityChart(this);
    m_chart->setAccessibleName(QStringLiteral("Stream chart"));
    m_chart->setWhatsThis(QString::fromLatin1(str::kHelpQualityChart));
    BuildEventLog();

    // The table above; the chart and the log side by side below it.
    auto* below = new QSplitter(Qt::Horizontal);
    // The splitters take over as parents of the chart and the tables, and the layout makes the
    // outer splitter a child of the dialog, so Qt deletes them all with the window.
    below->addWidget(m_chart);
    below->addWidget(m_eventView);
    below->setStretchFactor(0, 3);
    below->setStretchFactor(1, 2);
    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(m_table);
    split->addWidget(below);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    auto* layout = new QVBoxLayout(this);
    const kestrine::DialogUnits units = kestrine::DialogUnits::ForFont(font());
    layout->setContentsMargins(units.ToPixelsX(7), units.ToPixelsY(7), units.ToPixelsX(7), units.ToPixelsY(7));
    layout->addWidget(split);
    // Comes last because it adds up the column widths that BuildTable has set.
    FitToScreen();
}

// Nothing to delete by hand: the widgets and models belong to their Qt parents, and the followed
// figures belong to the caller.
StreamQualityWindow::~StreamQualityWindow() = default;

void StreamQualityWindow::BuildTable() {
    m_tableModel = new kestrine::QualityTableModel(this);
    m_table = NewTable(this, "qualityTable", "Stream quality", str::kHelpQualityTable);
    m_table->setModel(m_tableModel);
    for (int c = 0; c < int(QualityColumn::Count); ++c) {
        const QString title = m_tableModel->headerData(c, Qt::Horizontal).toString();
        m_table->horizontalHeader()->resizeSection(
            c, std::max(TextWidth(m_table, QString::fromLatin1(kColumnSamples[c])), TextWidth(m_table, title)));
    }
    // Unsorted until the user picks a column: the streams in the order they came.
    m_table->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    // Enabling sorting sorts at once by the column the indicator shows, so the indicator has to be
    // at -1 before this call.
    m_table->setSortingEnabled(true);
    // Connected only after setModel, which gives the view a new selection model; a connection made
    // earlier would listen to the old one.
    connect(m_table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &StreamQualityWindow::ChartCurrentRow);
}

void StreamQualityWindow::BuildEventLog() {
    m_eventModel = new kestrine::EventLogModel(this);
    m_eventView = NewTable(this, "qualityEvents", "Quality events", str::kHelpQualityEvents);
    m_eventView->setModel(m_eventModel);
    QHeaderView* header = m_eventView->horizontalHeader();
    header->resizeSection(int(EventColumn::Time), TextWidth(m_eventView, QStringLiteral("00:00:00.000")));
    header->resizeSection(int(EventColumn::Event), TextWidth(m_eventView, QStringLiteral("stream-aged-out")));
    header->setStretchLastSection(true);
}

void StreamQualityWindow::FitToScreen() {
    // Wide enough for every column of the table, high enough for a dozen
    // rows above the chart; never larger than the screen's free area.
    int width = 2 * m_table->frameWidth() + 40;
    for (int c = 0; c < int(QualityColumn::Count); ++c) width += m_table->horizontalHeader()->sectionSize(c);
    const kestrine::DialogUnits units = kestrine::DialogUnits::ForFont(font());
    QSize size(width, units.ToPixelsY(360));
    // The window manager's frame takes a few pixels more.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size() - QSize(16, 48));
    resize(size);
}

void StreamQualityWindow::Follow(const kestrine::StreamQuality* quality, kestrine::StreamNames names) {
    m_quality = quality;
    m_names = std::move(names);
    m_chart->Unfollow();
    // All ones stands for no charted stream. Without this reset, ChartCurrentRow could take a
    // stream of the new figures for the one already charted and leave the chart empty.
    m_chartedKey = ~uint64_t(0);
    if (m_quality) Refresh();
}

void StreamQualityWindow::Refresh() {
    if (!m_quality) return;
    // The table goes first: removing the current row can move the current index, which runs
    // ChartCurrentRow, and the chart is then refreshed for the stream it follows by now. Nothing
    // here tests m_hidden, so skipping a hidden window is up to the caller.
    m_tableModel->Refresh(*m_quality, m_names);
    m_eventModel->Refresh(m_quality->events());
    m_chart->Refresh(*m_quality);
}

// Runs whenever the current row changes, by the user or by a table refresh. Without a current row
// the chart follows nothing.
void StreamQualityWindow::ChartCurrentRow() {
    const QModelIndex current = m_table->currentIndex();
    if (!current.isValid()) {
        m_chart->Unfollow();
        m_chartedKey = ~uint64_t(0);
        return;
    }
    const uint64_t key = current.data(kestrine::QualityTableModel::StreamKeyRole).toULongLong();
    const bool sent = current.data(kestrine::QualityTableModel::StreamSentRole).toBool();
    // The same stream on another row needs no new chart. The direction is compared too, because
    // one sender and receiver pair can have a row for sent and another for received reports.
    if (key == m_chartedKey && sent == m_chartedSent) return;
    m_chartedKey = key;
    m_chartedSent = sent;
    const QString sender = m_tableModel->index(current.row(), int(QualityColumn::Sender)).data().toString();
    const QString receiver = m_tableModel->index(current.row(), int(QualityColumn::Receiver)).data().toString();
    // The key splits back into its two SSRCs: 0x0000001100000022 gives sender 0x11 from the upper
    // half and receiver 0x22 from the lower.
    m_chart->Follow(sent, uint32_t(key >> 32), uint32_t(key), sender + QStringLiteral(" \u2192 ") + receiver);
    // Fills the chart at once instead of leaving it until the next Refresh.
    if (m_quality) m_chart->Refresh(*m_quality);
}

void StreamQualityWindow::ShowQuality() {
    // Catches up before the window appears, so that it doesn't open with old rows.
    Refresh();
    show();
    m_hidden = false;
}

void StreamQualityWindow::HideQuality() {
    hide();
    m_hidden = true;
}

// Reached through reject(). Unlike HideQuality, it emits hiddenByUser, so listeners can tell the
// user's closing from the program's.
void StreamQualityWindow::OnCancel() {
    m_hidden = true;
    // The base class is named explicitly: a plain reject() would come back here through the
    // override and never end.
    QDialog::reject();
    Q_EMIT hiddenByUser();
}
