/*
 * Spools what a device block writes into a file and reads it back; dev must outlive the capture.
 */
#include "support/job_capture.h"

#include "driver/pdevice.h"
#include "platform/gdi/spooler.h"

namespace lumeric::test {

JobCapture::JobCapture(PDEVICE* dev) : dev_(dev), path_(home_.file("out.job")) {
  dev_->hJob = win16::OpenJob(path_.c_str(), "test", 0);
  if (dev_->hJob > 0) win16::StartSpoolPage(dev_->hJob);
}

// A job left unfinished is deleted. Finish sets hJob to 0, so a closed job is not touched again.
JobCapture::~JobCapture() {
  if (dev_->hJob > 0) win16::DeleteJob(dev_->hJob, 0);
  dev_->hJob = 0;
}

std::string JobCapture::Finish() {
  if (dev_->hJob > 0) {
    win16::EndSpoolPage(dev_->hJob);
    win16::CloseJob(dev_->hJob);
  }
  dev_->hJob = 0;
  return ReadFile(path_);
}

}  // namespace lumeric::test
