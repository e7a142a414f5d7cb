// libVelmo32.so: the host library stand-in. Func3 passes each message to the
// sink the host registered.
#include "platform/velmo32.h"

#include <atomic>

namespace {
std::atomic<VelmoMessageSink> message_sink{nullptr};
std::atomic<void*> sink_context{nullptr};
}  // namespace

extern "C" __attribute__((visibility("default"))) int Func3(int message, int word10, int word08,
                                                            void* record) {
  const VelmoMessageSink sink = message_sink.load();
  return sink ? sink(sink_context.load(), message, word10, word08, record) : 0;
}

extern "C" __attribute__((visibility("default"))) void VelmoSetMessageSink(VelmoMessageSink sink,
                                                                           void* context) {
  sink_context.store(context);
  message_sink.store(sink);
}
