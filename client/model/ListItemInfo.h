#pragma once

#include <QMap>
#include <QString>

// A recycle-bin entry or a catalogue entry: seven texts whose roles depend on
// the list they come from. The accessors name each role; the fields stay as
// the decoder fills them.
//   recycle bin: field1 id, field2 name, field3 folder id, field4 size ("" for
//                a folder), field5 spare, field6 deletion time, field7 creation time
//   hot files:   field1 name, field2 size, field3 type, field4 creation time,
//                field5 owner uid ("vuid"), field6 count, field7 id
struct ListItemInfo {
    QString field1;
    QString field2;
    QString field3;
    QString field4;
    QString field5;
    QString field6;
    QString field7;

    // --- recycle bin ---
    const QString& RecycleId() const { return field1; }
    const QString& RecycleName() const { return field2; }
    const QString& RecycleFolderId() const { return field3; }
    const QString& RecycleSize() const { return field4; }
    bool RecycleIsFolder() const { return field4.isEmpty(); }
    const QString& RecycleDeleteTime() const { return field6; }
    const QString& RecycleCreateTime() const { return field7; }

    // --- hot files ---
    const QString& HotName() const { return field1; }
    const QString& HotSize() const { return field2; }
    const QString& HotType() const { return field3; }
    const QString& HotCreateTime() const { return field4; }
    const QString& HotOwnerUid() const { return field5; }
    const QString& HotCount() const { return field6; }
    const QString& HotId() const { return field7; }
};

// A catalogue category.
struct CateInfo {
    QString id;
    QString parentId;
    QString name;
};

using ListItemMap = QMap<QString, ListItemInfo>;
using CateMap = QMap<QString, CateInfo>;
