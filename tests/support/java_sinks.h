// java_sinks.h — the sink calls a Java application makes on a graph of any kind, through the
// test helper class SinkScenarios: a network sink served over HTTP, its client count, the
// sink's removal, and one FFmpeg client served meanwhile. Called on the test's thread, which
// the JVM helpers attach; the client reads on a thread of its own. No state.
#pragma once

#include <gtest/gtest.h>
#include <jni.h>

#include <functional>
#include <string>
#include <thread>

#include "support/jvm.h"
#include "support/stream_client.h"
#include "support/wait_for.h"

namespace zel_test {

inline std::string SinkSignature(const char* rest) { return std::string("(Lde/tavrino/zel/DSFiltergraph;") + rest; }

// An HTTP server (mode 0) on port with the writer's own profile; connectSink's answer.
inline int JavaNetworkSink(jobject graph, int port, int maxClients, int flags) {
  return CallStaticInt("de/tavrino/zel/testing/SinkScenarios", "networkSink",
                       SinkSignature("IILjava/lang/String;I)I").c_str(), graph, port, maxClients, nullptr, flags);
}

// The CLSID text of the filter of that friendly name in the category, or "none".
inline std::string JavaClsidOf(int category, const char* name) {
  return ToUtf8(static_cast<jstring>(CallStaticObject("de/tavrino/zel/testing/SinkScenarios", "clsidOf",
                                                      "(ILjava/lang/String;)Ljava/lang/String;", category,
                                                      NewString(name))));
}

// A file sink without encoders: the streams into the multiplexer, its output to the writer
// (CLSID texts; "none" leaves one out); connectSink's answer.
inline int JavaFileSink(jobject graph, const std::string& path, const std::string& mux, const std::string& writer,
                        int flags) {
  return CallStaticInt(
      "de/tavrino/zel/testing/SinkScenarios", "fileSink",
      SinkSignature("Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;I)I")
          .c_str(),
      graph, NewString(path), NewString("none"), NewString("none"), NewString(mux), NewString(writer), flags);
}

// WMNetSink.getClientCount: -1 without a server.
inline int JavaClientCount(jobject graph) {
  return CallStaticInt("de/tavrino/zel/testing/SinkScenarios", "clientCount", SinkSignature(")I").c_str(), graph);
}

inline bool JavaRemoveSink(jobject graph) {
  return CallStaticBoolean("de/tavrino/zel/testing/SinkScenarios", "removeSink", SinkSignature(")Z").c_str(), graph) ==
         JNI_TRUE;
}

// A network sink (renderers kept) serving one FFmpeg client on loopback while `meanwhile` runs;
// then the sink is removed, which ends the client's stream and closes the port. What the client
// decoded.
inline DecodedStream ServeOneClient(jobject graph, const std::function<void()>& meanwhile) {
  DecodedStream got;
  const int port = FreeLoopbackPort();
  EXPECT_GT(port, 0);
  EXPECT_EQ(0, JavaNetworkSink(graph, port, 5, 1));
  EXPECT_EQ(0, JavaClientCount(graph));
  std::thread client([&got, port] { got = DecodeStream("http://127.0.0.1:" + std::to_string(port) + "/"); });
  EXPECT_TRUE(WaitFor([graph] { return JavaClientCount(graph) == 1; }));
  meanwhile();
  EXPECT_TRUE(JavaRemoveSink(graph));
  client.join();
  EXPECT_EQ(-1, JavaClientCount(graph)) << "the server is gone";
  RawClient late(port);
  EXPECT_FALSE(late.connected()) << "the port is closed";
  return got;
}

}  // namespace zel_test
