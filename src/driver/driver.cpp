// Entry, banner and command dispatch.
