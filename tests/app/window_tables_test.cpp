// SPDX-License-Identifier: Apache-2.0
// The window's five tables hold what kestrine-replay prints of the same
// records, cell for cell and row for row, read through each table's item
// model as a view reads it; the report rows' discs are the replay's loss
// grades. The records of a committed capture go to the window through its
// capture device and, in the same poll cycle, to a second monitor core
// whose tables the replay's formatting prints.

#include <QtTest>

#include <string>
#include <vector>

#include "app/main_frame.h"
#include "extract/capture_file_reader.h"
#include "listctrl/ui/row_table_model.h"
#include "listctrl/ui/sortable_list_ctrl.h"
#include "monitor/monitor_core.h"
#include "replay/table_rows.h"
#include "tests/app/frame_harness.h"
#include "ui_shared/command_ids.h"

using namespace kestrine;

namespace {

// The cells of every row of a table as its item model shows them.
std::vector<std::vector<std::string>> ShownRows(CSortableListCtrl& list) {
    const QAbstractItemModel& model = list.tableModel();
    std::vector<std::vector<std::string>> rows;
    for (int r = 0; r < model.rowCount(); ++r) {
        std::vector<std::string> cells;
        for (int c = 0; c < model.columnCount(); ++c)
            cells.push_back(model.data(model.index(r, c), Qt::DisplayRole).toString().toStdString());
        rows.push_back(std::move(cells));
    }
    return rows;
}

}  // namespace

class WindowTablesTest : public QObject {
    Q_OBJECT
private slots:
    void tablesAreTheReplaysCellForCell_data();
    void tablesAreTheReplaysCellForCell();
};

void WindowTablesTest::tablesAreTheReplaysCellForCell_data() {
    QTest::addColumn<QString>("capture");
    QTest::newRow("gst-rtcp") << QStringLiteral(KESTRINE_DATA "/gst-rtcp.pcapng");
    QTest::newRow("quality-planted") << QStringLiteral(KESTRINE_DATA "/quality-planted.pcap");
}

void WindowTablesTest::tablesAreTheReplaysCellForCell() {
    QFETCH(QString, capture);
    test::FrameHarness h;
    MonitorCore expected;
    expected.AgeTables();  // the window's cycle begins so
    std::string error;
    std::unique_ptr<CaptureFileReader> reader = CaptureFileReader::Open(capture.toStdString(), error);
    QVERIFY2(reader, error.c_str());
    ExtractedRecord record;
    while (reader->Next(record)) {
        const test::Bytes payload(record.payload.begin(), record.payload.end());
        h.device->Queue(record.direction, payload, record.length);
        RecordBuffer buffer{};
        const size_t n = EncodeCapturedPacket(record.direction, record.length, 0, record.payload, buffer);
        CapturedPacket packet;
        QVERIFY(DecodeCapturedPacket(std::span(buffer.data(), n), packet));
        expected.HandleRecord(packet);
    }
    h.run(cmd::ID_FILE_START);
    h.view().OnTimer();
    QCOMPARE(h.device->queued(), size_t(0));

    CKestrineView& view = h.view();
    CSortableListCtrl* const lists[] = {view.sentList(), view.receivedList(), view.sdesList(), view.totalsList(),
                                        view.directionList()};
    const std::vector<replay::TableSection> sections = replay::GatherTables(expected, false, false);
    QCOMPARE(sections.size(), std::size(lists));
    QVERIFY(sections[0].rows.size() + sections[1].rows.size() > 0);
    for (size_t t = 0; t < sections.size(); ++t) {
        const replay::TableSection& section = sections[t];
        const std::vector<std::vector<std::string>> shown = ShownRows(*lists[t]);
        QCOMPARE(shown.size(), section.rows.size());
        const bool report = t < 2;
        for (size_t r = 0; r < shown.size(); ++r) {
            std::vector<std::string> cells = section.rows[r].cells;
            if (report) {
                // The replay's last cell is the disc the window draws.
                QCOMPARE(std::to_string(lists[t]->rows().GetCellImage(int(r), 0)), cells.back());
                cells.pop_back();
            }
            QCOMPARE(shown[r], cells);
        }
    }
}

QTEST_MAIN(WindowTablesTest)
#include "window_tables_test.moc"
