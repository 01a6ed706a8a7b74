// The printer application's shared state: the one driver module, where the
// application keeps its state, and the callbacks PAPPL calls into.
#pragma once

#include <pappl/pappl.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gdi/driverentries.h"

namespace lumeric::printer {

// The job files the engraver takes; what the document filters make.
inline constexpr char kJobFormat[] = "application/vnd.lumeric-job";

struct App {
  std::string stateDir;     // printers, presets, the state file
  std::string driverPath;   // lumeric.drv
  std::unique_ptr<win16::DriverModule> driver;
  // One job through the driver at a time: the driver module is shared by
  // every printer of the application.
  std::mutex driverLock;
};

App& TheApp();

// Each printer keeps its presets (setup files, NAME.las, offered as
// lumeric-preset) in a folder of its own. A printer without one yet reads the
// shared folder older versions kept for all printers; its first change over
// the web page copies those into its own folder, so that nothing is lost.
std::string SharedPresetDir();
std::string OwnPresetDir(int printerId);
std::string PresetDir(int printerId);  // the folder the printer's presets are read from
std::vector<std::string> PresetNames(int printerId);
// A name that can be chosen over IPP and stays in its folder.
bool PresetNameOk(const std::string& name);
// lumeric-preset-supported (and the default) as the printer's folder now holds.
void RefreshPresets(pappl_printer_t* printer);
// A new or restored printer: its presets, and its presets page.
void PrinterCreated(pappl_printer_t* printer, void* data);
// The vendor attributes a laser user picks per job, presets from names.
void AddVendorAttributes(ipp_t* attrs, const std::vector<std::string>& presets);

// PAPPL's driver callback: the engraver as an IPP Everywhere printer.
bool EngraverDriver(pappl_system_t* system, const char* driver_name, const char* device_uri,
                    const char* device_id, pappl_pr_driver_data_t* data, ipp_t** attrs, void* cbdata);

// Jobs run in the order they came; a device that cannot be opened is
// reported in the printer's and the job's state.
void StartQueue(pappl_system_t* system);
void StopQueue();  // once the system is gone
// Our callbacks' bounds around each job: the device is open at the start,
// and at the end the next job is let go.
void JobStarted(pappl_job_t* job);
void JobEnded(pappl_job_t* job);

// Documents (PDF, SVG, PNG, JPEG) printed as `lumeric print` prints them.
bool PrintDocument(pappl_job_t* job, pappl_device_t* device, void* data);
// A job file sent as it is.
bool PrintJobFile(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);

// Raster documents (PWG, Apple raster): each page kept as a picture, the
// pictures printed as one job at the end.
bool RasterStartJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
bool RasterStartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page);
bool RasterWriteLine(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned y,
                     const unsigned char* line);
bool RasterEndPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page);
bool RasterEndJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);

}  // namespace lumeric::printer
