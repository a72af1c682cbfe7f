// SPDX-License-Identifier: Apache-2.0
#pragma once
// The dump window's font. The dump lines its columns up by counting
// characters, so the font must give every character the dump shows one
// advance. Fontconfig's fixed-pitch flag is not a safe guide to that (some
// fonts with one advance throughout are not flagged), so fonts are measured.

#include <QFont>
#include <QString>

namespace kestrine {

// Every character a dump block can show, line breaks and tabs aside.
QString DumpCharacters();

// True when every character of `characters` has the same advance in `font`.
bool HasOneAdvance(const QFont& font, const QString& characters);

// The first font at `points` that gives the dump's characters one advance:
// the system's fixed font, then the usual monospaced families, then any
// installed family. The system's fixed font when none does.
QFont DumpFont(int points);

}  // namespace kestrine
