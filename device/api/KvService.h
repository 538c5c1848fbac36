/*
 * Service library: starts the device service, delivers device reports by callback and keeps the
 * phone-book database. Every function returns int.
 */
#ifndef QELVO_DEVICE_KVSERVICE_H
#define QELVO_DEVICE_KVSERVICE_H

#include "device/api/records.h"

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

/* What a report batch callback is told. */
/** The report callbacks of one batch of datagrams read together follow, on this thread. */
#define KV_REPORT_BATCH_BEGIN 0
/** The batch's last report callback has returned, and no further datagram is known to wait. */
#define KV_REPORT_BATCH_END 1
/**
 * The batch's last report callback has returned, and the read was full: more datagrams are likely
 * waiting. Another batch follows soon on the same thread, or, if none came after all, a
 * KV_REPORT_BATCH_END without a KV_REPORT_BATCH_BEGIN before it.
 */
#define KV_REPORT_BATCH_END_MORE 2
/**
 * Report batch callback; runs on the report callbacks' thread, around each batch's reports: once
 * with KV_REPORT_BATCH_BEGIN before the first and once with KV_REPORT_BATCH_END or
 * KV_REPORT_BATCH_END_MORE after the last, with the same callback even when another is set
 * meanwhile. A receiver can then hand a batch over at once (one lock) instead of each report, and
 * wake its consumer once a burst rather than once a batch. Optional: the report callbacks run the
 * same without it. Its return value is ignored.
 */
typedef int (*KvReportBatchCallback)(int phase);
/** Sets the report batch callback; NULL (the default) calls none. Takes effect from the next batch. */
int KvSrvSetCbProcReportBatch(KvReportBatchCallback callback);

/* Phone-book results besides 0 (done) and 1 (failed). */
/** Another program is writing the phone book; the call gave up after a short wait: try again. */
#define DB_PHONE_BOOK_BUSY 2
/** The phone book can be read but not changed (see DbGetPhoneBookError for why). */
#define DB_PHONE_BOOK_READ_ONLY 3
/**
 * The file is damaged outside the phone book: the book can be read, and changes wait until
 * DbRebuildPhoneBook has rebuilt the file.
 */
#define DB_PHONE_BOOK_DAMAGED 4

/**
 * Starts a group of phone-book calls that is stored whole or not at all: the changes made until
 * DbEndPhoneBookUpdate become visible to other programs, and survive a crash, together. 0 when
 * the group is open; DB_PHONE_BOOK_BUSY when another program holds the book (nothing is open: try
 * again); DB_PHONE_BOOK_READ_ONLY or 1 when no change can be made. Groups nest; only the
 * outermost pair is a transaction.
 */
int DbBeginPhoneBookUpdate(void);
/**
 * Ends the group: 0 when every change of it is stored; non-zero when a call of the group failed
 * or the group could not be stored, and then none of its changes is kept.
 */
int DbEndPhoneBookUpdate(void);
/**
 * Why the last phone-book call failed (the database's own reason), as NUL-terminated UTF-8 cut to
 * size; empty after a call that succeeded. Returns 0, or non-zero when text is null or size < 1.
 */
int DbGetPhoneBookError(char* text, int size);

/**
 * Stores an entry; at most 19 bytes of the name are kept, cut at a character boundary. The ID is
 * one of 1..999, as the phone-book page takes it: another is refused (1, and DbGetPhoneBookError
 * says why).
 */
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
 * 0 when the phone-book database is usable; DB_PHONE_BOOK_READ_ONLY when it can be read but not
 * changed; DB_PHONE_BOOK_DAMAGED when the book can be read from a file damaged elsewhere; 1 when it
 * could not be opened or the book itself is damaged. When non-zero, path (if not null) receives
 * the database file's path as NUL-terminated UTF-8, cut to size, and DbGetPhoneBookError says why.
 */
int DbPhoneBookStatus(char* path, int size);

/**
 * Rebuilds a damaged phone-book file (DB_PHONE_BOOK_DAMAGED): every row of the book and of the
 * journal that can still be read is copied into a new file that takes the old one's place; the old
 * file is kept beside it. 0 when done, and keptPath (if not null) receives the kept file's path as
 * NUL-terminated UTF-8 cut to size; non-zero otherwise, with DbGetPhoneBookError saying why.
 */
int DbRebuildPhoneBook(char* keptPath, int size);

/**
 * The device character set in force (an iconv name, default GBK): the console converts names with
 * it. Returns 0 and fills name (NUL-terminated, cut to size); non-zero if it does not fit.
 */
int KvSrvGetCharset(char* name, int size);

/** Why a setting could not be used as given (KvSrvStartProblem.reason). */
enum {
    KV_SRV_BAD_ADDRESS = 1,        /* the address cannot be parsed; the service did not start */
    KV_SRV_BIND_FAILED = 2,        /* the local address cannot be bound; the service did not start */
    KV_SRV_UNKNOWN_CHARSET = 3,    /* iconv does not know the character set; GBK is used instead */
    KV_SRV_CHARSET_NOT_ASCII = 4,  /* ASCII does not stay ASCII in it; GBK is used instead */
    KV_SRV_VENUE_KEY_REFUSED = 5,  /* the venue key file cannot be used; the service did not start */
    KV_SRV_CONFIG_FILE_REFUSED = 6 /* the settings file (value) cannot be read; the service did not start */
};

/** One setting that the service could not use when it started. Texts are NUL-terminated UTF-8. */
typedef struct KvSrvStartProblem {
    int reason;       /* KV_SRV_... */
    char key[32];     /* the config file's key: device_addr, local_addr, charset, venue_key_file or
                         signing_key_file */
    char source[256]; /* the environment variable or the config file's path; empty for a default */
    char value[256];  /* the value as given, cut to fit */
    char detail[256]; /* the parser's or the system's own words; may be empty (see keyError, fileError) */
    int keyError;     /* for KV_SRV_VENUE_KEY_REFUSED: why the file was refused, a KV_SRV_KEY_... value */
    int fileError;    /* for KV_SRV_CONFIG_FILE_REFUSED and KV_SRV_KEY_UNREADABLE: a KV_SRV_FILE_... value */
    int fileKind;     /* for KV_SRV_FILE_NOT_REGULAR: what stands at the path, a KV_SRV_FILE_IS_... value */
    int sysError; /* for KV_SRV_BIND_FAILED, KV_SRV_FILE_CANNOT_OPEN and KV_SRV_FILE_READ_FAILED: the errno */
} KvSrvStartProblem;

/**
 * Why a venue key file was refused (KvSrvStartProblem.keyError), and what detail then holds: the
 * file's mode such as "0644" (OPEN_TO_OTHERS) or its size in bytes (WRONG_SIZE, empty when it
 * could not be read whole). UNREADABLE says why in fileError.
 */
enum {
    KV_SRV_KEY_MISSING = 1,
    KV_SRV_KEY_UNREADABLE = 2,
    KV_SRV_KEY_NOT_OWNER = 3,
    KV_SRV_KEY_OPEN_TO_OTHERS = 4,
    KV_SRV_KEY_WRONG_SIZE = 5,
    KV_SRV_KEY_NO_PLACE = 6 /* neither XDG_CONFIG_HOME nor HOME is set: no place to look for the file */
};

/**
 * Why a file the service reads could not be read (KvSrvStartProblem.fileError), and what detail
 * then holds: the link's target (MISSING) or the most bytes the service reads of it (TOO_LARGE).
 */
enum {
    KV_SRV_FILE_MISSING = 1,     /* a link stands at the path, but its target does not exist */
    KV_SRV_FILE_CANNOT_OPEN = 2, /* the system refused to open it (sysError) */
    KV_SRV_FILE_NOT_REGULAR = 3, /* a folder, a FIFO, a device or a socket (fileKind) */
    KV_SRV_FILE_TOO_LARGE = 4,
    KV_SRV_FILE_READ_FAILED = 5 /* the system failed while reading it (sysError) */
};

/** What stands at the path of a file that is not regular (KvSrvStartProblem.fileKind). */
enum {
    KV_SRV_FILE_IS_OTHER = 0,
    KV_SRV_FILE_IS_FOLDER = 1,
    KV_SRV_FILE_IS_FIFO = 2,
    KV_SRV_FILE_IS_DEVICE = 3,
    KV_SRV_FILE_IS_SOCKET = 4
};

/**
 * The index-th (from 0) setting that KvSrvInitialize could not use. Returns 0 and fills problem
 * while there is one; non-zero past the last, so a service that started as configured has none.
 */
int KvSrvGetStartProblem(int index, KvSrvStartProblem* problem);

/**
 * What the service's link has seen since it started: whether it runs, and how many datagrams it
 * took or refused, by reason. The counts only grow; a caller compares two readings.
 */
typedef struct KvSrvLinkStatus {
    int Running;                   /* 1 while the service runs; 0 before it started or when it could not */
    unsigned long long Received;   /* datagrams read from the network */
    unsigned long long Delivered;  /* device reports that reached the online tables */
    unsigned long long RefusedKey; /* sealed, but not with this venue's key */
    unsigned long long RefusedUnkeyed;  /* not sealed, while this venue has a key */
    unsigned long long RefusedReplayed; /* sealed with the key, but a copy of one taken already */
    unsigned long long BadVersion;      /* of a protocol version the service does not speak */
    unsigned long long Malformed;       /* any other datagram that could not be read */
    int LastSendError;                  /* the system's error number of the last request not sent; 0: none */
} KvSrvLinkStatus;

/** Fills status; 0, or non-zero when status is null. */
int KvSrvGetLinkStatus(KvSrvLinkStatus* status);

/*
 * The journal of the console's writes, kept in the phone-book database. Base-station and terminal
 * writes, phone-book changes and downloads are recorded by the calls that make them; the console
 * brackets the phone-book calls of one action and hands in the verdicts it reaches.
 */

/** What an entry records. The values are stored: append only. */
enum KvJournalAction {
    KV_JOURNAL_BS_WRITE = 1,
    KV_JOURNAL_TERMINAL_WRITE = 2,
    KV_JOURNAL_PHONEBOOK_ADD = 3,
    KV_JOURNAL_PHONEBOOK_EDIT = 4,
    KV_JOURNAL_PHONEBOOK_DELETE = 5,
    KV_JOURNAL_PHONEBOOK_DELETE_ALL = 6,
    KV_JOURNAL_PHONEBOOK_AUTO_ADD = 7,
    KV_JOURNAL_PHONEBOOK_IMPORT = 8,
    KV_JOURNAL_DOWNLOAD = 9,
    KV_JOURNAL_DEVICE_STATE = 10,   /* a known device fell silent or came back (KvSrvJournalNote) */
    KV_JOURNAL_BATCH = 11,          /* one run of writes to many devices (KvSrvJournalAddBatch) */
    KV_JOURNAL_PHONEBOOK_UNDO = 12, /* phone-book changes that undo an earlier entry */
    KV_JOURNAL_VENUE_MOVE = 13      /* a stage of a venue move (KvSrvJournalAddMove) */
};

/** The phone-book calls from here to KvSrvJournalEndAction are one entry of action. */
void KvSrvJournalBeginAction(int action);
/** Writes the entry of the bracketed action. */
int KvSrvJournalEndAction(void);
/**
 * The outcome (UTF-8) of the latest open entry of action: of the terminal with that serial for
 * KV_JOURNAL_TERMINAL_WRITE, of the running download for KV_JOURNAL_DOWNLOAD (serial unused).
 * 0 when an open entry took it.
 */
int KvSrvJournalSetOutcome(int action, const char* serial, const char* outcome);

/**
 * Writes one entry of action at once, outside any bracket: serial and deviceId name the device,
 * text (UTF-8) is what happened ("基站离线"). 0 when it was stored.
 */
int KvSrvJournalNote(int action, const char* serial, int deviceId, const char* text);
/** Why the journal records nothing (KvSrvJournalGetProblem). */
enum {
    KV_JOURNAL_UNWRITABLE = 1,    /* a write failed (full, read-only, held by another program ...) */
    KV_JOURNAL_FOREIGN_TABLE = 2, /* the file's journal table is not this journal: the journal is off */
    KV_JOURNAL_FILE_DAMAGED = 3,  /* the phone-book file is damaged: the journal is off until rebuilt */
    KV_JOURNAL_UNDO_KEY = 4       /* the undo key cannot be made or read: writes are journalled, but
                                     cannot be undone */
};
/**
 * The first problem the journal met, handed out once: 0 and kind, and detail (the database's own
 * words, NUL-terminated UTF-8 cut to size) when there is one not handed out before; non-zero otherwise.
 * The first trouble with the undo key (KV_JOURNAL_UNDO_KEY) is handed out once of its own, after the
 * journal's.
 */
int KvSrvJournalGetProblem(int* kind, char* detail, int size);
/**
 * One entry of action KV_JOURNAL_BATCH that ties a run of writes to many devices together:
 * changes (UTF-8) says what the run wrote and lists each device with its verdict, outcome the
 * tally. The devices' own writes are journalled as single writes are. 0 when stored.
 */
int KvSrvJournalAddBatch(const char* changes, const char* outcome);
/**
 * The same for one stage of a move of the whole venue to another channel or password, as an entry
 * of action KV_JOURNAL_VENUE_MOVE: its devices leave the base stations' reach until the rest
 * follow, so the console tells it from any other batch. 0 when stored.
 */
int KvSrvJournalAddMove(const char* changes, const char* outcome);

/** One entry as read; the texts are UTF-8 and valid only during the visit. */
typedef struct KvJournalEntry {
    long long Id;
    const char* Time; /* local, "YYYY-MM-DD HH:MM:SS" */
    int Action;       /* a KvJournalAction */
    const char* Serial;
    int DeviceId;         /* 0 for none */
    const char* Changes;  /* one "name: before -> after" a line */
    const char* Outcome;  /* empty while not known */
    const char* Operator; /* who wrote it: the OS user (user@host over ssh); empty: not known */
} KvJournalEntry;
typedef int (*KvJournalVisitor)(const KvJournalEntry* entry, void* context);
/** Visits every entry, newest first, until visit returns non-zero. 0 when the journal was read. */
int KvSrvJournalRead(KvJournalVisitor visit, void* context);

/** Which entries KvSrvJournalReadPage visits and KvSrvJournalCount counts. */
typedef struct KvJournalQuery {
    long long BeforeId; /* only entries older than this one; 0: from the newest */
    int Limit;          /* at most this many; 0: all */
    /*
     * UTF-8; null or empty: every entry. Otherwise the entries whose time, device ("serial / ID n"),
     * changes (their lines joined by "; ") or outcome contain it, ASCII letters in either case.
     */
    const char* Text;
    const int* Actions; /* and the entries of these KvJournalActions, whatever their texts */
    int ActionCount;
    int ChangesCut; /* > 0: each entry's Changes cut to at most this many characters */
} KvJournalQuery;
/**
 * Visits the entries query lets through, newest first, until visit returns non-zero: a page of
 * the journal after the last entry of the page before (BeforeId). 0 when the journal was read.
 */
int KvSrvJournalReadPage(const KvJournalQuery* query, KvJournalVisitor visit, void* context);
/** How many entries query lets through (BeforeId and Limit aside), in *count. 0 when counted. */
int KvSrvJournalCount(const KvJournalQuery* query, long long* count);

/*
 * Undoing an entry: what the entry's write or change found and left, as kept beside it when it was
 * written (the journal's text alone loses name bytes and never holds a password).
 */

/** The kind of record an entry keeps for its undo (KvJournalUndo.Form). */
enum { KV_UNDO_BASE_STATION = 1, KV_UNDO_TERMINAL = 2, KV_UNDO_PHONEBOOK = 3 };
/** Why an entry cannot be undone (KvJournalUndo.Problem). */
enum {
    KV_UNDO_NOT_RECORDED =
        1, /* nothing was kept for it (written by an older console, or a kind that keeps none) */
    KV_UNDO_BEFORE_UNKNOWN = 2,     /* the service did not hold the device's settings before the write */
    KV_UNDO_SEAL_UNAVAILABLE = 3,   /* the passwords kept for it cannot be opened (see Detail) */
    KV_UNDO_DAMAGED = 4,            /* what was kept does not read as a record */
    KV_UNDO_PASSWORDS_NOT_KEPT = 5, /* older libraries only: records kept without their passwords */
    KV_UNDO_UNAUTHENTICATED = 6,    /* what was kept carries no tag of the undo key (kept by an older console,
                                       or while the undo key could not be had): it cannot be trusted */
    KV_UNDO_ALTERED = 7             /* what was kept, or its entry, does not match its tag: changed outside
                                       the console */
};

/** One phone-book ID as the action found it and left it. Names are NUL-terminated device bytes. */
typedef struct KvJournalBookChange {
    int Id;
    int BeforeKnown;        /* 0 when the book could not be read for it */
    const char* BeforeName; /* null: no entry */
    int AfterKnown;
    const char* AfterName; /* null: no entry (deleted) */
} KvJournalBookChange;

/**
 * What undoing one entry needs, valid only during the visit. The records hold the passwords as
 * they were: the console writes them back and never shows them.
 */
typedef struct KvJournalUndo {
    long long EntryId;
    int Form;           /* KV_UNDO_BASE_STATION, _TERMINAL or _PHONEBOOK; 0 with KV_UNDO_NOT_RECORDED */
    int Problem;        /* 0, or a KV_UNDO_... reason */
    const char* Detail; /* for KV_UNDO_SEAL_UNAVAILABLE: why, UTF-8; otherwise empty */
    BsCfg BsBefore;
    BsCfg BsAfter;
    TerminalCfg TerminalBefore;
    TerminalCfg TerminalAfter;
    const KvJournalBookChange* BookChanges;
    int BookChangeCount;
} KvJournalUndo;
typedef int (*KvJournalUndoVisitor)(const KvJournalUndo* undo, void* context);
/**
 * Visits what undoing entry id needs, once: the records only when their tag under the undo key
 * shows them as the console stored them (else Problem says why and they are zero). 0 when visited;
 * non-zero when the journal cannot be read.
 */
int KvSrvJournalGetUndo(long long entryId, KvJournalUndoVisitor visit, void* context);

/*
 * The roster: every device the console has heard, kept in the phone-book database beside the
 * journal, so that a device silent now is still known after a restart. The console writes it in
 * batches from its own thread; the service's receive thread never touches it.
 */

/** What a roster entry is. The values are stored: append only. */
enum KvRosterKind { KV_ROSTER_BASE_STATION = 1, KV_ROSTER_TERMINAL = 2 };

/** One device. Serial and Name are NUL-terminated device bytes; Record the last reported record. */
typedef struct KvRosterDevice {
    int Kind;           /* a KvRosterKind */
    const char* Serial; /* at most HW_SERIAL_MAX_CHARS bytes are kept */
    int DeviceId;       /* the terminal's ID; 0 for a base station */
    const char* Name;   /* the terminal's user name; empty for a base station */
    const void* Record; /* a BsCfg or a TerminalCfg */
    int RecordSize;
    long long FirstHeard; /* seconds since the epoch; a known device keeps its first */
    long long LastHeard;
} KvRosterDevice;
typedef int (*KvRosterVisitor)(const KvRosterDevice* device, void* context);

/**
 * Stores count devices in one transaction. 0 when all were stored; DB_PHONE_BOOK_BUSY when another
 * program held the file (nothing stored: hand the batch in again later); 1 when it failed (see
 * KvSrvRosterGetError).
 */
int KvSrvRosterWrite(const KvRosterDevice* devices, int count);
/** Removes the device of that kind and serial ("从名册中删除"). 0 when it is gone. */
int KvSrvRosterDelete(int kind, const char* serial);
/**
 * Visits every device, base stations first, until visit returns non-zero. 0 when the roster was read
 * whole; non-zero (see KvSrvRosterGetError) when some or all of it could not be read, after visiting
 * the devices that could.
 */
int KvSrvRosterRead(KvRosterVisitor visit, void* context);
/** Why the last roster call failed (UTF-8, cut to size); empty after a success. 0 when filled. */
int KvSrvRosterGetError(char* text, int size);

/** The service as the console's status line shows it. */
typedef struct KvSrvHealth {
    int Running;                        /* the service started and receives */
    unsigned long long Unauthenticated; /* datagrams the venue key refused since the start */
    int SupervisionInterval;            /* seconds between checks of the known terminals; 0: off */
} KvSrvHealth;
/** Fills health. 0 when filled; non-zero when health is null. */
int KvSrvGetHealth(KvSrvHealth* health);

/*
 * The PIN for writes, off unless one is set (setting write_pin_file). When set, KvHalBsSetConfig,
 * KvHalTerminalSetConfig, KvHalDownnloadPhoneBook and the phone book's changes refuse (and journal
 * the refusal) unless the PIN was given within the last 10 minutes of writes; five wrong tries in
 * a row lock writes for 5 minutes. Reading and listing never need it.
 */
typedef struct KvWriteGate {
    int Required;      /* a PIN is set, or its file cannot be used */
    int Open;          /* writes go now without the PIN */
    int TriesLeft;     /* wrong tries left before the lock */
    int LockedSeconds; /* while locked: seconds still to wait; 0 otherwise */
    char Problem[256]; /* the PIN file cannot be used: why (UTF-8); empty otherwise */
} KvWriteGate;
/** Fills gate. 0 when filled; non-zero when gate is null. */
int KvSrvWriteGateGet(KvWriteGate* gate);
enum {
    KV_GATE_GRANTED = 0, /* the PIN fits (or none is set): writes are open */
    KV_GATE_WRONG = 1,   /* not the PIN */
    KV_GATE_LOCKED = 2,  /* five wrong tries: writes are locked (this try was not even checked) */
    KV_GATE_UNUSABLE = 3 /* the PIN file cannot be used: writes stay refused */
};
/** Gives the PIN (UTF-8); a KV_GATE_... value. */
int KvSrvWriteGateUnlock(const char* pin);
/** Sets the PIN (its hash goes to the PIN file, mode 0600); null or "" removes it. 0 when done. */
int KvSrvSetWritePin(const char* pin, char* error, int size);

/*
 * Writes the key file of the device with this serial (at most HW_SERIAL_MAX_CHARS characters): the
 * key derived from the venue key for it, then the console's public signing key, 64 bytes in a new
 * file of mode 0600, with the file rules of the venue key. The venue key and the signing key are the
 * ones the settings name; neither leaves this library otherwise. An existing file is never
 * overwritten unless replace is non-zero (and then only a regular file). 0 when written; 1 when the
 * serial or the file was refused, 2 when the venue key or the signing key cannot be used; why in
 * error (UTF-8, cut to size). Needs no running service.
 */
int KvSrvExportDeviceKey(const char* serial, const char* path, int replace, char* error, int size);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QELVO_DEVICE_KVSERVICE_H */
