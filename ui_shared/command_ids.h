// SPDX-License-Identifier: Apache-2.0
#pragma once
// Command ids of the menu, toolbar and accelerators. The numbers are the
// product's own command numbers, kept so that every place that names a
// command (menu, toolbar, handlers, tests) agrees on one value.

namespace kestrine::cmd {

constexpr int ID_FILE_START = 32773;
constexpr int ID_FILE_STOP = 32775;
constexpr int ID_FILE_PAUSE = 32780;
constexpr int ID_VIEW_PACKET_DUMP = 32784;
constexpr int ID_VIEW_STREAM_QUALITY = 32785;
constexpr int ID_APP_EXIT = 57665;
constexpr int ID_APP_ABOUT = 57664;
constexpr int ID_CONTEXT_HELP = 57669;
constexpr int ID_VIEW_TOOLBAR = 59392;
constexpr int ID_VIEW_STATUS_BAR = 59393;
constexpr int ID_FILE_NEW = 57600;
constexpr int ID_FILE_OPEN = 57601;
constexpr int ID_FILE_SAVE = 57603;

}  // namespace kestrine::cmd
