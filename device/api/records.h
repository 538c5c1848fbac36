/*
 * Binary records exchanged with the base stations and terminals.
 *
 * These layouts are contracts with the device libraries and the wire: every size and offset is
 * checked at compile time. Words are little-endian on the wire whatever the host; the address
 * words hold IPv4 addresses in network order (first octet in the lowest-addressed byte).
 */
#ifndef QELVO_DEVICE_RECORDS_H
#define QELVO_DEVICE_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/** Length of a hardware serial buffer: NUL-terminated text of at most 27 characters. */
#define HW_SERIAL_SIZE 28
#define HW_SERIAL_MAX_CHARS 27

/** Hardware serial number of a base station or terminal: NUL-terminated 8-bit text. */
typedef char HwSerial[HW_SERIAL_SIZE];

/** Base-station configuration, 56 bytes. */
typedef struct BsCfg {
    uint32_t Version;       /* +0  firmware version, never written by the console */
    uint32_t Reserved4;     /* +4  preserved as read */
    uint32_t Channel;       /* +8  radio channel 55..111 */
    uint32_t Reserved12;    /* +12 preserved as read */
    uint32_t CommPassword;  /* +16 1..999999999 */
    uint32_t AreaPassword;  /* +20 0..10 */
    uint32_t IpAddress;     /* +24 network order */
    uint32_t SubnetMask;    /* +28 network order */
    uint32_t Gateway;       /* +32 network order */
    uint32_t ServerAddress; /* +36 network order */
    uint32_t Reserved40;    /* +40 zeroed by the console before every write */
    uint32_t Proxy1;        /* +44 network order */
    uint32_t Proxy2;        /* +48 network order */
    uint32_t Proxy3;        /* +52 network order */
} BsCfg;

#define TERMINAL_USER_NAME_SIZE 12
#define TERMINAL_ROAM_LIST_SIZE 6
#define TERMINAL_TABLE_LIST_SIZE 20
#define TERMINAL_PHONE_BOOK_BLOCKS 4

/** Terminal (desktop unit or handset) configuration, 148 bytes. */
typedef struct TerminalCfg {
    uint32_t Reserved0;                                 /* +0   preserved as read */
    char Serial[HW_SERIAL_SIZE];                        /* +4   the terminal's HwSerial */
    uint32_t Id;                                        /* +32  1..999 desktop, 1000..3000 handset */
    uint32_t CommPassword;                              /* +36  1..999999999 */
    uint8_t RoamMode;                                   /* +40  0 off, 1 on */
    uint8_t Channel;                                    /* +41  55..111 */
    uint8_t RoamList[TERMINAL_ROAM_LIST_SIZE];          /* +42  0..200 each */
    uint16_t PriorityTables[TERMINAL_TABLE_LIST_SIZE];  /* +48  first-priority served tables */
    uint16_t SecondaryTables[TERMINAL_TABLE_LIST_SIZE]; /* +88  second-priority served tables */
    char UserName[TERMINAL_USER_NAME_SIZE];             /* +128 NUL-terminated, at most 11 bytes */
    uint16_t PhoneBookCrc[TERMINAL_PHONE_BOOK_BLOCKS];  /* +140 CRC16 of each phone-book block held */
} TerminalCfg;

/** Phone-book names are written from 20-byte buffers: at most 19 bytes of text. */
#define PHONE_BOOK_NAME_SIZE 20

#ifdef __cplusplus
} /* extern "C" */

static_assert(sizeof(HwSerial) == 28);

static_assert(sizeof(BsCfg) == 56);
static_assert(offsetof(BsCfg, Version) == 0);
static_assert(offsetof(BsCfg, Reserved4) == 4);
static_assert(offsetof(BsCfg, Channel) == 8);
static_assert(offsetof(BsCfg, Reserved12) == 12);
static_assert(offsetof(BsCfg, CommPassword) == 16);
static_assert(offsetof(BsCfg, AreaPassword) == 20);
static_assert(offsetof(BsCfg, IpAddress) == 24);
static_assert(offsetof(BsCfg, SubnetMask) == 28);
static_assert(offsetof(BsCfg, Gateway) == 32);
static_assert(offsetof(BsCfg, ServerAddress) == 36);
static_assert(offsetof(BsCfg, Reserved40) == 40);
static_assert(offsetof(BsCfg, Proxy1) == 44);
static_assert(offsetof(BsCfg, Proxy2) == 48);
static_assert(offsetof(BsCfg, Proxy3) == 52);

static_assert(sizeof(TerminalCfg) == 148);
static_assert(offsetof(TerminalCfg, Reserved0) == 0);
static_assert(offsetof(TerminalCfg, Serial) == 4);
static_assert(offsetof(TerminalCfg, Id) == 32);
static_assert(offsetof(TerminalCfg, CommPassword) == 36);
static_assert(offsetof(TerminalCfg, RoamMode) == 40);
static_assert(offsetof(TerminalCfg, Channel) == 41);
static_assert(offsetof(TerminalCfg, RoamList) == 42);
static_assert(offsetof(TerminalCfg, PriorityTables) == 48);
static_assert(offsetof(TerminalCfg, SecondaryTables) == 88);
static_assert(offsetof(TerminalCfg, UserName) == 128);
static_assert(offsetof(TerminalCfg, PhoneBookCrc) == 140);

#endif /* __cplusplus */

#endif /* QELVO_DEVICE_RECORDS_H */
