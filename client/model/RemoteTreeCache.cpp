/*
 * Mirrors the remote file tree in memory and answers lookups by id, by parent and by backslash
 * path. Each record is an immutable shared FileInfo, held by the id index and by the sorted path
 * map through the same pointer; the child-id lists, folder copies and the set of fully listed
 * folders sit beside them. Listings from KLApiClient are fetched without locks, merged under them
 * and followed by RebuildPaths. m_itemLock guards items, folders and paths, m_childLock guards
 * child lists and the listed set, and code holding both takes items first. The recycle, hot-file,
 * category, history and account members are kept without locks.
 */
#include "RemoteTreeCache.h"

#include "KLApiClient.h"

#include <QMutexLocker>
#include <QSet>
#include <QVarLengthArray>
#include <QVector>

#include <algorithm>

namespace {
// Paths look like "\docs\a.txt"; the root id "0" has no record and no path of its own.
const QChar kSep = QLatin1Char('\\');
const QString kRoot = QStringLiteral("0");
}

RemoteTreeCache& RemoteTreeCache::instance()
{
    static RemoteTreeCache cache;
    return cache;
}

// Caller holds m_itemLock, which keeps the records behind the collected name pointers in place.
// Example: parent "5" is folder "docs" under "0"; with qsName "a.txt" the result is "\docs\a.txt",
// and without it "\docs\". An unknown id ends the walk as the root would, so the path starts at
// the deepest known ancestor.
QString RemoteTreeCache::PrefixOfLocked(const QString& qsParentId, const QString* qsName) const
{
    // Ends with a separator, or with qsName when given: one allocation
    // either way. The step limit keeps a parent cycle in hostile listing
    // data from hanging the walk.
    const auto isRoot = [](const QString& id) { return id.size() == 1 && id.at(0) == QLatin1Char('0'); };
    QVarLengthArray<const QString*, 16> names;
    // The count starts with the leading separator plus the name's characters; each folder then
    // adds its name and one separator.
    int length = 1 + (qsName ? qsName->size() : 0);
    const QString* cur = &qsParentId;
    for (int steps = m_items.size(); !isRoot(*cur) && steps >= 0; --steps) {
        const auto it = m_items.constFind(*cur);
        if (it == m_items.constEnd())
            break;
        const FileInfo& folder = **it;
        names.append(&folder.name);
        length += folder.name.size() + 1;
        cur = &folder.parentId;
    }
    QString path;
    // One spare character, for a separator added by RemoveItem.
    path.reserve(length + 1);
    path.resize(length);
    QChar* out = path.data();
    const auto put = [&out](const QString& text) {
        std::copy(text.cbegin(), text.cend(), out);
        out += text.size();
    };
    *out++ = kSep;
    // The names were collected from the parent upward, so they are written in reverse.
    for (int i = names.size() - 1; i >= 0; --i) {
        put(*names.at(i));
        *out++ = kSep;
    }
    if (qsName)
        put(*qsName);
    return path;
}

QString RemoteTreeCache::PathOfLocked(const FileInfo& info) const
{
    return PrefixOfLocked(info.parentId, &info.name);
}

QString RemoteTreeCache::PathOf(const FileInfo& info) const
{
    QMutexLocker lock(&m_itemLock);
    return PathOfLocked(info);
}

// The root and unknown ids give an empty string; otherwise the trailing separator is dropped, so
// "\docs\" becomes "\docs".
QString RemoteTreeCache::PathOfFolder(const QString& qsFolderId) const
{
    QMutexLocker lock(&m_itemLock);
    if (qsFolderId == kRoot || !m_items.contains(qsFolderId))
        return QString();
    QString path = PrefixOfLocked(qsFolderId);
    path.chop(1);
    return path;
}

// Keys below a path share the prefix path + "\" and so form one contiguous run from lowerBound;
// "\docs2" is not in the run of "\docs" because it lacks the separator.
void RemoteTreeCache::ErasePathTreeLocked(const QString& qsPath)
{
    m_paths.remove(qsPath);
    const QString below = qsPath + kSep;
    auto it = m_paths.lowerBound(below);
    while (it != m_paths.end() && it.key().startsWith(below))
        it = m_paths.erase(it);
}

// Walks the child lists depth-first and returns every descendant id, but not the folder itself.
// The seen set skips an id met twice, whether through a cycle or a double listing. Caller holds
// m_childLock.
QStringList RemoteTreeCache::SubtreeLocked(const QString& qsFolderId) const
{
    QStringList found;
    QStringList pending { qsFolderId };
    QSet<QString> seen { qsFolderId };
    while (!pending.isEmpty()) {
        const auto it = m_children.constFind(pending.takeLast());
        if (it == m_children.constEnd())
            continue;
        for (const QString& child : *it) {
            if (seen.contains(child))
                continue;
            seen.insert(child);
            found.append(child);
            pending.append(child);
        }
    }
    return found;
}

// Works in three phases, each under one lock: the record and folder index, then the child lists,
// then the path index. The old parent and the old path are captured before the record is replaced,
// because the later phases need both to clean up. Always returns true.
bool RemoteTreeCache::AddItem(const QString& qsId, const QString& qsParentId, const FileInfo& info)
{
    const Record record = std::make_shared<const FileInfo>(info);
    bool existed = false;
    QString oldParent;
    QString oldPath;
    {
        QMutexLocker lock(&m_itemLock);
        auto it = m_items.find(qsId);
        if (it != m_items.end()) {
            existed = true;
            oldParent = (*it)->parentId;
            oldPath = PathOfLocked(**it);
            const bool wasDir = (*it)->isDir;
            *it = record;
            // A folder that became a file leaves the folder index, since SyncFolderLocked removes
            // non-folders.
            if (wasDir || info.isDir)
                SyncFolderLocked(qsId, &info);
        } else {
            m_items.insert(qsId, record);
            // The folder index holds folders only, so a new file has nothing there.
            if (info.isDir)
                SyncFolderLocked(qsId, &info);
        }
    }
    {
        QMutexLocker lock(&m_childLock);
        // An overwritten record is listed once, under its current parent only.
        if (existed && oldParent != qsParentId) {
            auto old = m_children.find(oldParent);
            if (old != m_children.end())
                old->removeAll(qsId);
        }
        // operator[] creates an empty list for a parent seen for the first time.
        QStringList& list = m_children[qsParentId];
        if (!existed || !list.contains(qsId))
            list.append(qsId);
    }
    {
        QMutexLocker lock(&m_itemLock);
        const QString path = PathOfLocked(info);
        if (existed && oldPath != path) {
            const auto stale = m_paths.constFind(oldPath);
            // The old path is removed only while it still maps to this id, since another item may
            // now hold it.
            if (stale != m_paths.constEnd() && (*stale)->id == qsId)
                m_paths.remove(oldPath);
        }
        // insert replaces whatever record held this path.
        m_paths.insert(path, record);
    }
    return true;
}

// Also runs for an id with no record: the child-list entry and the descendants' records are still
// removed, and only the path index is left as it was. Always returns true.
bool RemoteTreeCache::RemoveItem(const QString& qsId, const QString& qsParentId)
{
    // Both locks at once, items first, and one pass that allocates next to
    // nothing: an allocation that misses glibc's caches first sorts every
    // chunk freed since the last such one (up to 10,000 a call), which after
    // a rebuild of the paths cost more than the removal itself.
    QMutexLocker lock(&m_itemLock);
    QMutexLocker childLock(&m_childLock);
    const auto siblings = m_children.find(qsParentId);
    if (siblings != m_children.end())
        siblings->removeAll(qsId);
    const auto it = m_items.constFind(qsId);
    if (it != m_items.constEnd()) {
        // The item's path with a separator added: the start of everything
        // below it; without the separator, the item's own.
        QString below = PrefixOfLocked(qsParentId, &(*it)->name);
        below += kSep;
        // fromRawData views the same buffer without a copy; dropping the last character leaves off
        // the added separator, giving the item's own path, e.g. "\docs" from "\docs\".
        m_paths.remove(QString::fromRawData(below.constData(), below.size() - 1));
        auto at = m_paths.lowerBound(below);
        while (at != m_paths.end() && at.key().startsWith(below))
            at = m_paths.erase(at);
    }
    // The records go with their last reference, the id index's.
    const auto drop = [this](const QString& qsItemId) {
        // take, not find and erase: erase steps on to the next node, one more
        // cache miss per item.
        const Record record = m_items.take(qsItemId);
        if (record && record->isDir) {
            const auto folder = m_folders.find(qsItemId);
            if (folder != m_folders.end())
                m_folders.erase(folder);
        }
    };
    // Everything below a removed folder goes too, or it would resurface at
    // the root on the next path rebuild. Each child list is taken out as its
    // folder is entered, which also ends a walk through a cycle.
    struct Frame {
        QStringList children;
        int next;
    };
    QVarLengthArray<Frame, 32> stack;
    // The list is moved into the frame and its map entry erased, so a folder reached again through
    // a cycle finds no list and the walk stops there.
    const auto enter = [&](const QString& qsFolderId) {
        const auto list = m_children.find(qsFolderId);
        if (list == m_children.end())
            return;
        stack.append(Frame { std::move(*list), 0 });
        m_children.erase(list);
    };
    // The removed item goes first; the loop then visits each child in list order, dropping it and
    // entering its own list.
    drop(qsId);
    enter(qsId);
    while (!stack.isEmpty()) {
        Frame& top = stack.last();
        if (top.next == top.children.size()) {
            stack.removeLast();
            continue;
        }
        const QString child = top.children.at(top.next++);
        drop(child);
        enter(child);
    }
    return true;
}

// The old path uses the stored name, the one the path map was keyed by, or the new name when the
// id is unknown. The record is replaced in the first phase, so the descendants' paths rebuilt in
// the last phase already walk through the new parent. Always returns true.
bool RemoteTreeCache::MoveItem(
    const QString& qsId, const QString& qsOldParentId, const QString& qsNewParentId, const FileInfo& info)
{
    const Record record = std::make_shared<const FileInfo>(info);
    QString oldPath;
    {
        QMutexLocker lock(&m_itemLock);
        const auto it = m_items.find(qsId);
        oldPath = PrefixOfLocked(qsOldParentId, it != m_items.end() ? &(*it)->name : &info.name);
        if (it != m_items.end()) {
            const bool wasDir = (*it)->isDir;
            *it = record;
            if (wasDir || info.isDir)
                SyncFolderLocked(qsId, &info);
        }
    }
    QStringList subtree;
    {
        QMutexLocker lock(&m_childLock);
        const auto old = m_children.find(qsOldParentId);
        if (old != m_children.end())
            old->removeAll(qsId);
        m_children[qsNewParentId].append(qsId);
        if (info.isDir)
            subtree = SubtreeLocked(qsId);
    }
    {
        QMutexLocker lock(&m_itemLock);
        // Every path at and below the old location is dropped, then the item and, for a folder,
        // each descendant are inserted under their new paths.
        ErasePathTreeLocked(oldPath);
        m_paths.insert(PathOfLocked(info), record);
        for (const QString& id : qAsConst(subtree)) {
            const auto it = m_items.constFind(id);
            if (it != m_items.constEnd())
                m_paths.insert(PathOfLocked(**it), *it);
        }
    }
    return true;
}

// Records are immutable, so the renamed one is a fresh copy that replaces the pointer; readers
// that copied the old record keep the old name. The whole path map is rebuilt afterwards because
// every path below a renamed folder changes too. Returns false only for an unknown id.
bool RemoteTreeCache::RenameItem(const QString& qsId, const QString& qsNewName)
{
    {
        QMutexLocker lock(&m_itemLock);
        const auto it = m_items.find(qsId);
        if (it == m_items.end())
            return false;
        FileInfo renamed = **it;
        renamed.name = qsNewName;
        *it = std::make_shared<const FileInfo>(std::move(renamed));
        if ((*it)->isDir)
            SyncFolderLocked(qsId, it->get());
    }
    RebuildPaths();
    return true;
}

// Copies the record out under the lock; info is left unchanged on a miss.
bool RemoteTreeCache::FindById(const QString& qsId, FileInfo& info) const
{
    QMutexLocker lock(&m_itemLock);
    const auto it = m_items.constFind(qsId);
    if (it == m_items.constEnd())
        return false;
    info = **it;
    return true;
}

// Keys carry a leading separator and no trailing one, e.g. "\docs" or "\docs\a.txt"; info is left
// unchanged on a miss.
bool RemoteTreeCache::FindByPath(const QString& qsPath, FileInfo& info) const
{
    QMutexLocker lock(&m_itemLock);
    const auto it = m_paths.constFind(qsPath);
    if (it == m_paths.constEnd())
        return false;
    info = **it;
    return true;
}

// Gives the id of whatever record holds the path, file or folder.
bool RemoteTreeCache::FolderIdByPath(const QString& qsPath, QString& qsId) const
{
    QMutexLocker lock(&m_itemLock);
    const auto it = m_paths.constFind(qsPath);
    if (it == m_paths.constEnd())
        return false;
    qsId = (*it)->id;
    return true;
}

// False only when the id has no list at all; a list emptied by removals, or created empty by
// operator[], returns true with no ids.
bool RemoteTreeCache::ChildrenOf(const QString& qsFolderId, QStringList& ids) const
{
    QMutexLocker lock(&m_childLock);
    const auto it = m_children.constFind(qsFolderId);
    if (it == m_children.constEnd())
        return false;
    ids = *it;
    return true;
}

// When both maps hold an id, the cache's copy overwrites the caller's.
void RemoteTreeCache::AllFolders(FileInfoMap& folders) const
{
    QMutexLocker lock(&m_itemLock);
    if (folders.isEmpty()) {
        folders = m_folders; // shared until either side changes
        return;
    }
    for (auto it = m_folders.constBegin(); it != m_folders.constEnd(); ++it)
        folders.insert(it.key(), *it);
}

// A null info, or one that is not a folder, removes the id. Caller holds m_itemLock.
void RemoteTreeCache::SyncFolderLocked(const QString& qsId, const FileInfo* info)
{
    if (info && info->isDir)
        m_folders.insert(qsId, *info);
    else
        m_folders.remove(qsId);
}

int RemoteTreeCache::ItemCount() const
{
    QMutexLocker lock(&m_itemLock);
    return m_items.size();
}

// An empty or new child list adopts the listed order as it is; a non-empty one keeps its order and
// gains only the ids it lacks. Records already held are kept even when the listing differs, so a
// merge never changes existing names or parents.
void RemoteTreeCache::MergeListed(const FileInfoMap& listed, const ChildIdMap& listedChildren)
{
    QMutexLocker lock(&m_itemLock);
    {
        QMutexLocker childLock(&m_childLock);
        for (auto it = listedChildren.constBegin(); it != listedChildren.constEnd(); ++it) {
            QStringList& list = m_children[it.key()];
            if (list.isEmpty()) {
                list = *it;
                continue;
            }
            QSet<QString> held(list.constBegin(), list.constEnd());
            for (const QString& id : *it) {
                if (!held.contains(id)) {
                    held.insert(id);
                    list.append(id);
                }
            }
        }
    }
    m_items.reserve(m_items.size() + listed.size());
    for (auto it = listed.constBegin(); it != listed.constEnd(); ++it) {
        // A record already held keeps its place.
        Record& slot = m_items[it.key()];
        if (!slot) {
            slot = std::make_shared<const FileInfo>(*it);
            if (it->isDir)
                SyncFolderLocked(it.key(), &*it);
        }
    }
}

// The root listing fills private maps. Only on result 0 are the root and every listed folder
// marked as listed, which lets LoadFolder skip them later; whatever was listed is merged even on
// failure. nResult receives the service's code, and the return is true exactly when that code is
// 0.
bool RemoteTreeCache::ReloadAll(int* nResult)
{
    // The walk talks to the service for a long time: readers (the GUI
    // thread among them) must not wait on the lock meanwhile, so it lists
    // into its own maps and only the merge holds the locks.
    FileInfoMap listed;
    ChildIdMap listedChildren;
    const int result = KLApiClient::instance().GetDirList(kRoot, listed, listedChildren);
    {
        QMutexLocker lock(&m_itemLock);
        {
            QMutexLocker childLock(&m_childLock);
            for (auto it = listedChildren.constBegin(); it != listedChildren.constEnd(); ++it)
                m_children[it.key()] += *it;
            if (result == 0) {
                m_listedFolders.insert(kRoot);
                for (auto it = listed.constBegin(); it != listed.constEnd(); ++it) {
                    if (it->isDir)
                        m_listedFolders.insert(it.key());
                }
            }
        }
        m_items.reserve(m_items.size() + listed.size());
        for (auto it = listed.constBegin(); it != listed.constEnd(); ++it) {
            // A record already held keeps its place.
            Record& slot = m_items[it.key()];
            if (!slot) {
                slot = std::make_shared<const FileInfo>(*it);
                if (it->isDir)
                    SyncFolderLocked(it.key(), &*it);
            }
        }
    }
    RebuildPaths();
    if (nResult)
        *nResult = result;
    return result == 0;
}

// A folder already listed returns true at once with nResult 0 and no request. After a failed
// listing nothing is merged and the folder stays unmarked, so the next call asks again.
bool RemoteTreeCache::LoadFolder(const QString& qsFolderId, int* nResult)
{
    if (nResult)
        *nResult = 0;
    {
        QMutexLocker lock(&m_childLock);
        if (m_listedFolders.contains(qsFolderId))
            return true;
    }
    QList<FileInfo> entries;
    const int result = KLApiClient::instance().ListFolder(qsFolderId, entries);
    if (nResult)
        *nResult = result;
    if (result != 0)
        return false;
    // Kept as the walk keeps them: under the parent each entry names.
    FileInfoMap listed;
    ChildIdMap listedChildren;
    // Entries go under the parent each one names; when the service lists an id twice, the first
    // entry's data is kept.
    for (const FileInfo& info : qAsConst(entries)) {
        listedChildren[info.parentId].append(info.id);
        if (!listed.contains(info.id))
            listed.insert(info.id, info);
    }
    MergeListed(listed, listedChildren);
    {
        QMutexLocker lock(&m_childLock);
        m_listedFolders.insert(qsFolderId);
    }
    RebuildPaths();
    return true;
}

// Collects the chain of ids from the folder's parent up to the root, root included, from the held
// records, and passes it to GetDirList with the folder. The results are merged even on failure,
// but the folders are marked as listed only on result 0.
bool RemoteTreeCache::LoadSubtree(const QString& qsFolderId, int* nResult)
{
    QSet<QString> ancestors { kRoot };
    {
        QMutexLocker lock(&m_itemLock);
        QString cur = qsFolderId;
        // Stops at the root, at an unknown id, at an id met before, or after m_items.size() + 1
        // steps. Example: folder "7" under "3" under the root gives {"0", "3"}; the folder's own
        // id is removed afterwards in case a cycle added it.
        for (int steps = m_items.size(); steps >= 0 && cur != kRoot && !ancestors.contains(cur); --steps) {
            const auto it = m_items.constFind(cur);
            if (it == m_items.constEnd())
                break;
            cur = (*it)->parentId;
            ancestors.insert(cur);
        }
    }
    ancestors.remove(qsFolderId);
    FileInfoMap listed;
    ChildIdMap listedChildren;
    const int result
        = KLApiClient::instance().GetDirList(qsFolderId, listed, listedChildren, nullptr, ancestors);
    MergeListed(listed, listedChildren);
    if (result == 0) {
        QMutexLocker lock(&m_childLock);
        m_listedFolders.insert(qsFolderId);
        for (auto it = listed.constBegin(); it != listed.constEnd(); ++it) {
            if (it->isDir)
                m_listedFolders.insert(it.key());
        }
    }
    RebuildPaths();
    if (nResult)
        *nResult = result;
    return result == 0;
}

// Walks the path one name at a time, listing each folder on demand before looking up the path
// built so far. Example: "\docs\a.txt" lists the root, finds "\docs" (which must be a folder),
// lists it, then finds "\docs\a.txt". An empty path, a miss or a file in the middle gives false,
// and nResult is then 0 unless a listing failed.
bool RemoteTreeCache::ResolvePath(const QString& qsPath, FileInfo& info, int* nResult)
{
    if (nResult)
        *nResult = 0;
    // Empty parts are skipped, so "docs\a.txt\" resolves like "\docs\a.txt".
    const QStringList parts = qsPath.split(kSep, Qt::SkipEmptyParts);
    QString folderId = kRoot;
    QString sofar;
    for (int i = 0; i < parts.size(); ++i) {
        if (!LoadFolder(folderId, nResult))
            return false;
        sofar += kSep + parts.at(i);
        FileInfo found;
        if (!FindByPath(sofar, found))
            return false;
        if (i == parts.size() - 1) {
            info = found;
            return true;
        }
        if (!found.isDir)
            return false;
        folderId = found.id;
    }
    return false;
}

// Produces every path and record pair in exact path-map order by sorting each folder's names
// separately, which avoids sorting full path strings. Returns false when that order cannot be
// guaranteed; RebuildPaths then falls back to a full sort. Caller holds m_itemLock.
bool RemoteTreeCache::PathsInOrderLocked(QVector<PathEntry>& entries) const
{
    // Items grouped under their parent; an unknown parent reads as the root.
    using ItemIt = QHash<QString, Record>::const_iterator;
    QVector<ItemIt> roots;
    QHash<QString, QVector<ItemIt>> byParent;
    byParent.reserve(m_folders.size() + 1);
    for (auto it = m_items.constBegin(); it != m_items.constEnd(); ++it) {
        const FileInfo& info = **it;
        // A separator inside a name breaks the order of the walk below.
        if (info.name.contains(kSep))
            return false;
        if (info.parentId == kRoot)
            roots.append(it);
        else
            byParent[info.parentId].append(it);
    }
    // Once per parent rather than per item.
    for (auto it = byParent.begin(); it != byParent.end();) {
        // Groups whose parent has no record join the roots, matching PrefixOfLocked, which also
        // starts such paths at the root.
        if (m_items.contains(it.key())) {
            ++it;
        } else {
            roots += *it;
            it = byParent.erase(it);
        }
    }

    // A folder's subtree is one contiguous run of paths (all start with its
    // path + "\"), so sorting each folder's names, with a folder's run keyed
    // "name\", gives the order of the whole path map.
    struct Key {
        QString text;
        ItemIt item;
        bool run;
    };
    struct Frame {
        QString prefix;
        QVector<Key> keys;
        int next;
    };
    const auto frame = [&](const QString& prefix, const QVector<ItemIt>& items, bool& ok) {
        Frame f { prefix, {}, 0 };
        f.keys.reserve(items.size() * 2);
        for (const ItemIt& it : items) {
            f.keys.append({ (*it)->name, it, false });
            // A run key is added only for a folder that has children.
            if ((*it)->isDir && byParent.contains(it.key()))
                f.keys.append({ (*it)->name + kSep, it, true });
        }
        // Example: a file "a", a file "a b" and a folder "a" holding "x" give the keys "a", "a b"
        // and "a\". A space (0x20) sorts before the separator (0x5C), so the walk emits "\a", "\a
        // b" and "\a\x", the order the map holds. Equal texts fall back to the id.
        std::sort(f.keys.begin(), f.keys.end(), [](const Key& a, const Key& b) {
            const int c = QString::compare(a.text, b.text);
            return c != 0 ? c < 0 : a.item.key() < b.item.key();
        });
        // Two runs under one name would interleave.
        for (int i = 1; i < f.keys.size(); ++i) {
            if (f.keys.at(i).run && f.keys.at(i - 1).run && f.keys.at(i).text == f.keys.at(i - 1).text)
                ok = false;
        }
        return f;
    };

    bool ok = true;
    QVector<Frame> stack;
    stack.append(frame(QString(kSep), roots, ok));
    while (ok && !stack.isEmpty()) {
        Frame& top = stack.last();
        if (top.next == top.keys.size()) {
            stack.removeLast();
            continue;
        }
        const Key key = top.keys.at(top.next++);
        if (key.run) {
            const QString prefix = top.prefix + key.text;
            // A folder's run opens a frame whose prefix is the folder's path plus a separator,
            // e.g. "\a\".
            stack.append(frame(prefix, byParent.value(key.item.key()), ok));
        } else {
            entries.append({ top.prefix + key.text, key.item });
        }
    }
    // A parent cycle leaves items out of the walk.
    return ok && entries.size() == m_items.size();
}

// When the ordered walk fails, each path is built from a per-parent prefix cache and the whole
// list is sorted. Either way, the entries are then merged into m_paths in path order.
void RemoteTreeCache::RebuildPaths()
{
    QMutexLocker lock(&m_itemLock);
    QVector<PathEntry> entries;
    entries.reserve(m_items.size());
    if (!PathsInOrderLocked(entries)) {
        entries.clear();
        // Each folder's prefix is built once; its children reuse it.
        QHash<QString, QString> prefixes;
        prefixes.reserve(m_folders.size() + 1);
        for (auto it = m_items.constBegin(); it != m_items.constEnd(); ++it) {
            const FileInfo& info = **it;
            auto prefix = prefixes.constFind(info.parentId);
            if (prefix == prefixes.constEnd())
                prefix = prefixes.insert(info.parentId, PrefixOfLocked(info.parentId));
            entries.append({ *prefix + info.name, it });
        }
        std::sort(entries.begin(), entries.end(), [](const PathEntry& a, const PathEntry& b) {
            const int c = QString::compare(a.path, b.path);
            // Ids are compared as text, so for ids "9" and "10" on one path, "9" sorts last and is
            // the one the merge keeps.
            return c != 0 ? c < 0 : a.item.key() < b.item.key();
        });
    }
    // Merged in path order into what the map holds, so that paths which did
    // not change (most, after a listing) keep their nodes. Of two items on
    // one path the larger id wins, as it did when paths were filled in id
    // order.
    auto at = m_paths.begin();
    for (int i = 0; i < entries.size(); ++i) {
        const PathEntry& e = entries.at(i);
        // Only the last entry in a run of equal paths is written.
        if (i + 1 < entries.size() && entries.at(i + 1).path == e.path)
            continue;
        // Held keys below the next wanted path are not in the new set and are erased.
        while (at != m_paths.end() && at.key() < e.path)
            at = m_paths.erase(at);
        if (at != m_paths.end() && at.key() == e.path) {
            if (at.value() != *e.item)
                at.value() = *e.item;
        } else {
            // The hint puts the new node right before at, where the key belongs, so no search is
            // needed; ++at then steps back to the old position.
            at = m_paths.insert(at, e.path, *e.item);
        }
        ++at;
    }
    // Keys past the last wanted path are stale as well.
    while (at != m_paths.end())
        at = m_paths.erase(at);
}

// Only the tree indexes are emptied; the account, history and the recycle, hot-file and category
// pages stay.
void RemoteTreeCache::Clear()
{
    {
        QMutexLocker lock(&m_itemLock);
        m_items.clear();
        m_folders.clear();
        m_paths.clear();
    }
    QMutexLocker lock(&m_childLock);
    m_children.clear();
    m_listedFolders.clear();
}

// Stored without taking a lock.
void RemoteTreeCache::SetAccount(const QString& qsName, const QString& qsPassword)
{
    m_accountName = qsName;
    m_accountPassword = qsPassword;
}

// A folder id moves to the end on each visit, so the list holds no duplicates and the latest visit
// is last.
void RemoteTreeCache::AddHistory(const QString& qsFolderId)
{
    m_history.removeAll(qsFolderId);
    m_history.append(qsFolderId);
}

// The page is cleared before the request, so a failure leaves it empty; the page numbers go to the
// service as decimal text.
bool RemoteTreeCache::LoadRecyclePage(int nPage, int nPageSize)
{
    m_recycleItems.clear();
    m_recycleIds.clear();
    return KLApiClient::instance().GetRecycleList(
               QString("%1").arg(nPage), QString("%1").arg(nPageSize), m_recycleItems, m_recycleIds)
        == 0;
}

bool RemoteTreeCache::FindRecycleItem(const QString& qsId, ListItemInfo& item) const
{
    const auto it = m_recycleItems.constFind(qsId);
    if (it == m_recycleItems.constEnd())
        return false;
    item = *it;
    return true;
}

void RemoteTreeCache::RemoveRecycleItem(const QString& qsId)
{
    m_recycleItems.remove(qsId);
    m_recycleIds.removeAll(qsId);
}

// Same shape as LoadRecyclePage; GetHotFiles fills nTotal, and qsCateId is passed through.
bool RemoteTreeCache::LoadHotPage(int nPage, int nPageSize, const QString& qsCateId, int& nTotal)
{
    m_hotItems.clear();
    m_hotIds.clear();
    return KLApiClient::instance().GetHotFiles(
               QString("%1").arg(nPage), QString("%1").arg(nPageSize), m_hotItems, m_hotIds, nTotal, qsCateId)
        == 0;
}

bool RemoteTreeCache::FindHotItem(const QString& qsId, ListItemInfo& item) const
{
    const auto it = m_hotItems.constFind(qsId);
    if (it == m_hotItems.constEnd())
        return false;
    item = *it;
    return true;
}

// Covers two levels: the root's categories, then one request per top-level id, all into one map.
// The ids are copied before the loop, so second-level entries are not queried in turn, and the
// results of the requests after the first are not checked.
bool RemoteTreeCache::LoadCategories()
{
    m_categories.clear();
    KLApiClient& api = KLApiClient::instance();
    if (api.GetCateList(kRoot, m_categories) != 0)
        return false;
    const QStringList parents = m_categories.keys();
    for (const QString& id : parents)
        api.GetCateList(id, m_categories);
    return true;
}
