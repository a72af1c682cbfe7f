// SPDX-License-Identifier: Apache-2.0
#pragma once
// The document of the single-document shell. The monitor keeps nothing in
// it: there is nothing to load, save or start afresh.

#include <QObject>

class QDataStream;

class CKestrineDoc : public QObject {
    Q_OBJECT
public:
    explicit CKestrineDoc(QObject* parent = nullptr);

    void Serialize(QDataStream& archive);
    bool OnNewDocument();
};
