// Device profile query: the SNMP walk of the printer's profile table into the spool list
// (internal to profiles/; the tests, the fuzz target and the benchmark call it directly).
#pragma once

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstddef>

#include "profiles/profiles.h"

// Walk exit values.
constexpr int kWalkCompleted = 0;
constexpr int kWalkFailed = 1;      // request failed or timed out, OIDs out of order, set-up failed
constexpr int kWalkAgentError = 2;  // the agent answered with an error status

// Root of the walk: the entry OID of the device profile table, 15 sub-identifiers.
constexpr char kDeviceProfileTableRoot[] = "1.3.6.1.4.1.40917.1.1.1.1.6.13.1.1";
constexpr oid kDeviceProfileEntryOid[] = {1, 3, 6, 1, 4, 1, 40917, 1, 1, 1, 1, 6, 13, 1, 1};
constexpr size_t kDeviceProfileEntryLength = sizeof(kDeviceProfileEntryOid) / sizeof(oid);

// Columns of the table that the spool list takes.
constexpr oid kColumnIndexOnDevice = 1;
constexpr oid kColumnSourceType = 2;
constexpr oid kColumnProfileName = 3;
constexpr oid kColumnFileName = 4;
constexpr oid kColumnProfileClass = 5;
constexpr oid kColumnProfileAvailability = 7;

// The last column that the spool list takes: nothing past it can change the spool.
constexpr oid kColumnLastTaken = kColumnProfileAvailability;

// An instance OID: entry, column, an unused sub-identifier, the row number (1 to 500).
constexpr size_t kInstanceOidLength = kDeviceProfileEntryLength + 3;

// GETNEXT answers that leave the walk where it was (answers without variables, or with the
// ordering check off an OID that does not increase) one walk takes before it ends as
// kWalkFailed. A walk whose OIDs keep increasing is never cut by this bound, however long the
// table: the walk passes over rows past 500, ends once it has left the last column taken, and a
// table that increases without end is held to the query's deadline.
constexpr int kWalkStalledAnswerLimit = kProfileListSlots * 7 + 16;

// Environment variable that overrides the read community; the default community otherwise.
constexpr char kSnmpCommunityVariable[] = "COLORPANE_SNMP_COMMUNITY";
constexpr char kSnmpReadCommunityDefault[] = "vorlen";

// Environment variable that sets the query's total deadline, in seconds (a decimal number above
// 0, at most kSnmpDeadlineLongestSeconds); the default otherwise. A walk still running when the
// deadline passes ends as a time-out does: kWalkFailed, with what it received so far.
constexpr char kSnmpDeadlineVariable[] = "COLORPANE_SNMP_DEADLINE";
constexpr double kSnmpDeadlineDefaultSeconds = 30;
constexpr double kSnmpDeadlineLongestSeconds = 86400;

// Schemes of device URIs that reach the printer over the network; the printers of every other
// scheme (usb, parallel, serial, file, ...) are not queried.
constexpr const char* cstNetworkDeviceSchemes[] = {"socket", "ipp", "ipps", "lpd", "http", "https"};

// Variables received by walks and fallback requests over the life of the process.
extern SInt32 numprinted;

// Walks the table the argument vector names (program, options, host, root OID), spooling each
// variable and running the merge once; the exit value above, or the argument parser's negative
// value.
int mib_walk(int argc, char** argv);

// Option callback of the argument parser: the letters of -C toggle the walk booleans.
void optProc(int argc, char* const* argv, int opt);

// With reset set, empties the spool list; otherwise places one received variable into it.
void vSpoolPlist(const oid* name, size_t nameLength, const netsnmp_variable_list* vars,
                 Boolean reset);

// Sends one GET for name and prints (and counts) each variable of a successful answer on
// standard error, which keeps standard output to whoever reports the query.
void snmp_get_and_print(netsnmp_session* ss, const oid* name, size_t nameLength);

// The query's total deadline in seconds: the environment's setting when it is a valid one, else
// the default.
double MyQueryDeadlineSeconds();

// Takes the host out of a device URI's network location ("host" or "host:port", "[v6]:port")
// into host; false, with host empty, when it is missing, too long, or not a host name or
// address (a leading '-', spaces, shell or option characters).
bool bMyExtractSnmpHost(const char* netLocation, char* host, size_t hostSize);
