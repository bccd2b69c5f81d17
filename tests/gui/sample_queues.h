// What the print-dialog suites share: the sample printer's device table on loopback, a private
// CUPS scheduler with the two sample queues and one of another model, and the steps a person
// takes in GTK's print dialog (a printer chosen from its list, one of its pages shown).
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "cups_scheduler.h"

namespace guitest {

// Starts, once per test process, the sample printer's device table on loopback (with an SNMP
// client configuration that names it, one second and no retries) and a scheduler with the
// queues Z881 (the default), Z551, Other (another model), Raw (no PPD) and Silent (a Z881 whose
// printer takes SNMP requests and answers none, on 127.0.0.5), and applies the scheduler's
// client environment to
// the process: the CUPS library and GTK's print backend read the server once per process. False
// with the reason.
bool bStartSampleQueues(std::string* why);
void vStopSampleQueues();
cupstest::Scheduler* SampleScheduler();
// The queues started when they aren't, without jobs (their history too) and without saved
// options, whatever tests ran before in this process; null with the reason.
cupstest::Scheduler* FreshSampleQueues(std::string* why);

// A sample PPD of the build tree.
std::string SamplePPD(const char* name);
// The display texts of a PPD option's choices, in the PPD's order.
std::vector<std::string> PPDChoices(const std::string& ppdPath, const char* keyword);

// Selects a printer in the dialog's printer list as a click on its row does; false when the
// list has no printer of that name.
bool bSelectPrinter(GtkWidget* dialog, const std::string& name);
// Makes the dialog's notebook page with the tab label text the current one; false when none is.
bool bShowPage(GtkWidget* dialog, const std::string& title);

}  // namespace guitest
