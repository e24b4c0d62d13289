#pragma once
// What the update job tells whoever shows it (the progress window), and the one thing it asks.
// The job calls every method on its own thread; an implementation hands the reports over to
// its own thread and must not block for long.
#include "updater/update_outcome.h"

class IUpdateJobEvents {
 public:
  // The list has been read: this many files will be brought into place.
  virtual void OnListRead(int totalFiles) = 0;
  // File number `fileNumber` (1-based) is being fetched.
  virtual void OnFileStarted(int fileNumber) = 0;
  // Whole percentage, 0 to 100, of the current file; sent only when it changes.
  virtual void OnProgress(int percent) = 0;
  // The job has ended; nothing is reported after this.
  virtual void OnJobEnded(const UpdateResult& result) = 0;
  // True once the user asked to stop; the job then ends as cancelled at its next step.
  virtual bool IsCancelled() const = 0;

 protected:
  ~IUpdateJobEvents() = default;
};
