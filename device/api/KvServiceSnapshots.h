/*
 * Service library: snapshots of the venue as the console knows it (every roster device's last
 * record, the phone book, the shift plans), kept in the phone-book database with a name, a time
 * and the operator. Passwords are kept only sealed under the console's undo key. Every function
 * returns int: 0 when done, 1 when it failed (KvSrvSnapshotGetError says why), DB_PHONE_BOOK_BUSY
 * when another program held the file, or one of the KV_SNAPSHOT_ codes below.
 */
#ifndef QELVO_DEVICE_KVSERVICESNAPSHOTS_H
#define QELVO_DEVICE_KVSERVICESNAPSHOTS_H

#include "device/api/KvServicePlans.h"

#ifdef __cplusplus
extern "C" {
#endif

/** No snapshot of that id. */
#define KV_SNAPSHOT_NOT_FOUND 5
/** Not a name: up to KV_SNAPSHOT_NAME_MAX_BYTES bytes of UTF-8 without control characters. */
#define KV_SNAPSHOT_BAD_NAME 6
/** A snapshot of that name is kept already. */
#define KV_SNAPSHOT_NAME_TAKEN 7
/** The undo key, which seals the passwords, cannot be had. */
#define KV_SNAPSHOT_NO_KEY 8
/** The stored snapshot is not what was stored: it was changed outside the console. */
#define KV_SNAPSHOT_ALTERED 9
#define KV_SNAPSHOT_NAME_MAX_BYTES 64
#define KV_SNAPSHOT_OPERATOR_MAX_BYTES 64
/** Snapshots without a name beyond this many are dropped, oldest first; named ones are kept. */
#define KV_SNAPSHOTS_KEPT 400

/** A snapshot as listed; the texts are UTF-8 and valid only during the visit. */
typedef struct KvSnapshotInfo {
    long long Id;
    const char* Name;  /* empty: taken without a name */
    long long TakenAt; /* seconds since the epoch */
    const char* Operator;
    int Secrets; /* 0: the records' passwords are not known (imported without them) */
    int Devices;
    int BookEntries;
    int Plans;
} KvSnapshotInfo;

/** One device of a snapshot: its roster facts and its whole record. */
typedef struct KvSnapshotDevice {
    int Kind;           /* a KvRosterKind */
    const char* Serial; /* NUL-terminated device bytes */
    int DeviceId;
    const char* Name; /* NUL-terminated device bytes */
    const void* Record;
    int RecordSize; /* sizeof(BsCfg) or sizeof(TerminalCfg) */
} KvSnapshotDevice;

typedef struct KvSnapshotBookEntry {
    int Id;
    const char* Name; /* NUL-terminated device bytes */
} KvSnapshotBookEntry;

typedef struct KvSnapshotPlan {
    const char* Name; /* UTF-8 */
    long long SavedAt;
    const KvPlanHandset* Handsets;
    int HandsetCount;
} KvSnapshotPlan;

/** A whole snapshot, as stored and as handed to a visitor (then valid only during the visit). */
typedef struct KvSnapshotContent {
    KvSnapshotInfo Info;
    const KvSnapshotDevice* Devices;
    int DeviceCount;
    const KvSnapshotBookEntry* Book;
    int BookCount;
    const KvSnapshotPlan* Plans;
    int PlanCount;
} KvSnapshotContent;

typedef int (*KvSnapshotInfoVisitor)(const KvSnapshotInfo* info, void* context);
typedef int (*KvSnapshotContentVisitor)(const KvSnapshotContent* content, void* context);

/**
 * Takes a snapshot of the roster, the phone book and the plans as the database holds them, under
 * name (UTF-8; NULL or empty for none) and operatorName; its id in *id when id is not NULL.
 */
int KvSrvSnapshotTake(const char* name, const char* operatorName, long long* id);
/** Stores content as a new snapshot (an import); Info.Id is ignored, the new id in *id. */
int KvSrvSnapshotStore(const KvSnapshotContent* content, long long* id);
/** Visits every snapshot, oldest first, until visit returns non-zero. */
int KvSrvSnapshotList(KvSnapshotInfoVisitor visit, void* context);
/** Visits the snapshot whole, its passwords opened; KV_SNAPSHOT_NOT_FOUND when there is none. */
int KvSrvSnapshotLoad(long long id, KvSnapshotContentVisitor visit, void* context);
/** Removes the snapshot and what no other snapshot shares with it. */
int KvSrvSnapshotDelete(long long id);
/** Why the last snapshot call failed (UTF-8, cut to size); empty after a success. 0 when filled. */
int KvSrvSnapshotGetError(char* text, int size);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QELVO_DEVICE_KVSERVICESNAPSHOTS_H */
