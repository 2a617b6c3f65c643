#pragma once
// What the dashboard's error line says about the activity uploads: empty while they go through.
// The upload loop sets it when the service refuses a page as malformed and clears it when a page
// is accepted; the dashboard reads it on its timer. One per process, alive for the whole process.
#include <mutex>
#include <string>

class UploadNotice {
  public:
    void set(std::string text);
    void clear();
    std::string text() const;

  private:
    mutable std::mutex _mutex;
    std::string _text;
};

UploadNotice& activity_upload_notice();
