#pragma once
// Owns the component object library's initialisation of the calling thread (single-threaded
// apartment), which the folder browser's new style needs. Made once in the GUI thread at
// program start; released at the end only if it succeeded.

class ComInit {
  public:
    ComInit();
    ~ComInit();
    ComInit(const ComInit&) = delete;
    ComInit& operator=(const ComInit&) = delete;
    ComInit(ComInit&& other) noexcept : initialised_(other.release()) {}
    ComInit& operator=(ComInit&& other) noexcept;

    bool initialised() const { return initialised_; }
    // Gives up the duty to release; returns whether there was one.
    bool release() {
        const bool was = initialised_;
        initialised_ = false;
        return was;
    }

  private:
    bool initialised_;
};
