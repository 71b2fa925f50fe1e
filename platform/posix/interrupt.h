#pragma once
// Inside the POSIX port only: the termination signal, once one arrived.

namespace vork {

/// Throws Interrupted if a termination signal has arrived. Every wrapper in
/// the port calls this before it enters the kernel.
void ThrowIfInterrupted();

/// True once a termination signal has arrived.
bool InterruptRequested();

}  // namespace vork
