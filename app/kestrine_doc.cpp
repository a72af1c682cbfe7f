#include "app/kestrine_doc.h"

CKestrineDoc::CKestrineDoc(QObject* parent) : QObject(parent) { setObjectName(QStringLiteral("kestrineDoc")); }

void CKestrineDoc::Serialize(QDataStream&) {}

bool CKestrineDoc::OnNewDocument() { return true; }
