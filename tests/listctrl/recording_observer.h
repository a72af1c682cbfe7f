// SPDX-License-Identifier: Apache-2.0
#pragma once
// Records what a RowModel tells its observer, one line per call, so tests can
// check that a view would be told every change in ranged, ordered steps.

#include <string>
#include <vector>

#include "listctrl/row_model.h"

struct RecordingObserver : kestrine::RowModelObserver {
    std::vector<std::string> calls;
    std::vector<int> lastNewIndex;

    void Add(std::string s) { calls.push_back(std::move(s)); }
    static std::string Range(int a, int b) { return std::to_string(a) + "-" + std::to_string(b); }

    void BeginInsertRows(int first, int last) override { Add("BeginInsertRows " + Range(first, last)); }
    void EndInsertRows() override { Add("EndInsertRows"); }
    void BeginRemoveRows(int first, int last) override { Add("BeginRemoveRows " + Range(first, last)); }
    void EndRemoveRows() override { Add("EndRemoveRows"); }
    void BeginInsertColumns(int first, int last) override { Add("BeginInsertColumns " + Range(first, last)); }
    void EndInsertColumns() override { Add("EndInsertColumns"); }
    void CellsChanged(int r0, int r1, int c0, int c1) override { Add("Cells " + Range(r0, r1) + " " + Range(c0, c1)); }
    void BeginRowsRearranged() override { Add("BeginRearrange"); }
    void EndRowsRearranged(const std::vector<int>& newIndex) override {
        lastNewIndex = newIndex;
        Add("EndRearrange");
    }
    void RowStateChanged(int row) override { Add("State " + std::to_string(row)); }
    void RepaintNow() override { Add("Repaint"); }
    void ExtendedStyleChanged() override { Add("Style"); }
};
