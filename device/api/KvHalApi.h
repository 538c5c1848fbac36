/*
 * Hardware access library: discovery, device configuration, phone-book packets, CRC16.
 * Every function returns int; only the results documented here carry meaning.
 */
#ifndef QELVO_DEVICE_KVHALAPI_H
#define QELVO_DEVICE_KVHALAPI_H

#include "device/api/records.h"

#ifdef __cplusplus
extern "C" {
#endif

/** Asks every base station to report; answers arrive later through the base-station callback. */
int KvHalBsDiscovery(void);
/** Forgets every online base station. */
int KvHalDeleteAllOnlineBs(void);
/** Non-zero when the base station is online and *cfg was filled; 0 when it is not online. */
int KvHalFindOnlineBsCfg(const char* serial, BsCfg* cfg);
/** Sends the whole record to the base station with that serial. */
int KvHalBsSetConfig(const char* serial, BsCfg* cfg);

/** Asks every terminal to report; seq is the caller's freshly incremented DiscoverySeq. */
int KvHalAllTerminalConfigDiscovery(uint16_t seq);
/** Asks one terminal to report. */
int KvHalTerminalConfigDiscovery(uint16_t seq, const char* serial);
/** Forgets every online terminal. */
int KvHalDeleteAllOnlineTerminal(void);
/** Forgets one terminal. */
int KvHalDeleteOnlineTerminal(const char* serial);
/** Non-zero when the terminal has reported since it was last forgotten and *cfg was filled. */
int KvHalFindOnlineTerminalCfg(const char* serial, TerminalCfg* cfg);
/** Sends the whole record to the terminal named by cfg->Serial. */
int KvHalTerminalSetConfig(TerminalCfg* cfg);
/** Copies at most capacity online desktop-unit records to cfgs; returns how many. */
int KvHalFindAllDesktop(TerminalCfg* cfgs, int capacity);
/** Number of online handsets. */
int KvHalHeadsetOnlineCount(void);
/** Fills up to count handset records (slots beyond the online handsets are zeroed); returns how many. */
int KvHalFindAllHeadset(TerminalCfg* cfgs, int count);
/** Sends one phone-book block (index 0..3, length 160) to the handsets. The spelling is historic. */
int KvHalDownnloadPhoneBook(const char* block, int index, int length);
/** The 16-bit CRC that handsets compute over a received block, returned in an int. */
int CRC16(const unsigned char* data, int length);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QELVO_DEVICE_KVHALAPI_H */
