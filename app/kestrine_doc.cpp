// SPDX-License-Identifier: Apache-2.0
#include "app/kestrine_doc.h"

// A document without content: Serialize moves no data and OnNewDocument always succeeds.
CKestrineDoc::CKestrineDoc(QObject* parent) : QObject(parent) { setObjectName(QStringLiteral("kestrineDoc")); }

void CKestrineDoc::Serialize(QDataStream&) {}

bool CKestrineDoc::OnNewDocument() { return true; }
