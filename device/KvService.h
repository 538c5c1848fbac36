/*
 * Service library: starts the device service, delivers device reports by callback and keeps the
 * phone-book database. Every function returns int.
 */
#ifndef QELVO_DEVICE_KVSERVICE_H
#define QELVO_DEVICE_KVSERVICE_H

#include "records.h"

#ifdef __cplusplus
extern "C" {
#endif

/** Base-station report callback; may run on a thread of the library. */
typedef int (*KvBsReportCallback)(const char* serial, const BsCfg* cfg);
/** Terminal report callback; may run on a thread of the library. */
typedef int (*KvTerminalReportCallback)(const TerminalCfg* cfg);

/** Starts the service; called once before any other call into either library. */
int KvSrvInitialize(void);
int KvSrvSetCbProcBsReportInfo(KvBsReportCallback callback);
int KvSrvSetCbProcTerminalReportCfgInfo(KvTerminalReportCallback callback);

/** Stores an entry; at most 19 bytes of the name are kept, cut at a character boundary. */
int DbInsertPhoneBook(int id, const char* name);
/** Removes the entry with that ID, if any. */
int DbDeletePhoneBook(int id);
/** Empties the phone book. */
int DbDeleteAllPhoneBook(void);
/** 0 when the first entry (lowest ID) was returned, non-zero when the book is empty. reserved is 0. */
int DbGetPhoneBookFirst(int reserved, int* id, char* name);
/** 0 when the next entry was returned, non-zero after the last. */
int DbGetPhoneBookNext(int* id, char* name);

/**
 * 0 when the phone-book database is usable. Non-zero when it could not be opened or is corrupt;
 * then path (if not null) receives the database file's path as NUL-terminated UTF-8, cut to size.
 */
int DbPhoneBookStatus(char* path, int size);

/**
 * The device character set in force (an iconv name, default GBK): the console converts names with
 * it. Returns 0 and fills name (NUL-terminated, cut to size); non-zero if it does not fit.
 */
int KvSrvGetCharset(char* name, int size);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QELVO_DEVICE_KVSERVICE_H */
