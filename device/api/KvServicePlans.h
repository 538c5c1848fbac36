/*
 * Service library: the shift plans of the handsets' served tables ("午市", "晚市"), kept by name in
 * the phone-book database beside the roster. Every function returns int: 0 when done, 1 when it
 * failed (KvSrvPlanGetError says why), DB_PHONE_BOOK_BUSY when another program held the file.
 */
#ifndef QELVO_DEVICE_KVSERVICEPLANS_H
#define QELVO_DEVICE_KVSERVICEPLANS_H

#include "device/api/KvService.h"

#ifdef __cplusplus
extern "C" {
#endif

/** No plan of that name. */
#define KV_PLAN_NOT_FOUND 5
/** Not a plan name: 1 to KV_PLAN_NAME_MAX_BYTES bytes of UTF-8 without control characters. */
#define KV_PLAN_BAD_NAME 6
#define KV_PLAN_NAME_MAX_BYTES 64
/** The most handsets one plan holds. */
#define KV_PLAN_MAX_HANDSETS 4096

/** One handset of a plan: its two served-table lists packed as TerminalCfg holds them. */
typedef struct KvPlanHandset {
    const char* Serial; /* NUL-terminated device bytes; at most HW_SERIAL_MAX_CHARS are kept */
    int DeviceId;
    unsigned short PriorityTables[TERMINAL_TABLE_LIST_SIZE];
    unsigned short SecondaryTables[TERMINAL_TABLE_LIST_SIZE];
} KvPlanHandset;

/** A stored plan as listed; name is UTF-8 and valid only during the visit. */
typedef int (*KvPlanNameVisitor)(const char* name, long long savedAt, int handsets, void* context);
typedef int (*KvPlanHandsetVisitor)(const KvPlanHandset* handset, void* context);

/** Stores count handsets under name (UTF-8) in one transaction, replacing a plan of that name. */
int KvSrvPlanSave(const char* name, const KvPlanHandset* handsets, int count);
/** Visits every plan, by name, until visit returns non-zero. */
int KvSrvPlanList(KvPlanNameVisitor visit, void* context);
/** Visits the handsets of the plan, by serial; KV_PLAN_NOT_FOUND when there is none of that name. */
int KvSrvPlanLoad(const char* name, KvPlanHandsetVisitor visit, void* context);
/** Removes the plan; KV_PLAN_NOT_FOUND when there was none. */
int KvSrvPlanDelete(const char* name);
/** Why the last plan call failed (UTF-8, cut to size); empty after a success. 0 when filled. */
int KvSrvPlanGetError(char* text, int size);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QELVO_DEVICE_KVSERVICEPLANS_H */
