#pragma once
// The process-wide sound cache and its item analyser manager. Both are built before main by the
// library's ordered static objects and destroyed at exit. So far they hold nothing: the cache's
// items and the analyser's results come with the audio pipeline.

class LSoundCache {
public:
    LSoundCache() = default;
    LSoundCache(const LSoundCache&) = delete;
    LSoundCache& operator=(const LSoundCache&) = delete;
};

class LSoundCacheItemAnalyzerManager {
public:
    LSoundCacheItemAnalyzerManager() = default;
    LSoundCacheItemAnalyzerManager(const LSoundCacheItemAnalyzerManager&) = delete;
    LSoundCacheItemAnalyzerManager& operator=(const LSoundCacheItemAnalyzerManager&) = delete;
};

extern LSoundCache gLSoundCache;
extern LSoundCacheItemAnalyzerManager gLSoundAnalyzerManager;
