#pragma once

#include <vector>

namespace tarnwell
{

/** One channel's linear-phase FIR filter: an ideal high-pass or band-pass response
    truncated to K taps without a window, run over a ring of the last K inputs.

    doSample is the reference form of the band split: the fast splitter must give
    the same bits, so its arithmetic (the order of the sum included) is fixed. */
class FirFilter final
{
public:
    enum class Type
    {
        highPass = 1,
        bandPass = 2
    };

    enum ErrorCode
    {
        noError = 0,
        highPassBadSampleRate = -1,
        highPassBadCutoff = -2,
        highPassNoMemory = -4,
        bandPassBadSampleRate = -10,
        bandPassEdgesOutOfOrder = -11,
        bandPassBadLowerEdge = -12,
        bandPassBadUpperEdge = -13,
        bandPassNoMemory = -15
    };

    /** High-pass at cutoffHz. */
    FirFilter (int taps, double sampleRate, double cutoffHz);

    /** Band-pass from lowerHz to upperHz. */
    FirFilter (int taps, double sampleRate, double lowerHz, double upperHz);

    /** Feeds x and returns the output for it. Must not be called when getErrorCode() is not 0. */
    double doSample (double x);

    /** Empties the history, as after construction. */
    void reset();

    int getErrorCode() const { return errorCode; }
    bool isValid() const { return errorCode == noError; }
    Type getType() const { return type; }
    int getTapCount() const { return tapCount; }
    double getLowerEdge() const { return lowerEdge; }
    double getUpperEdge() const { return upperEdge; }

    /** The K taps; empty when the filter is invalid. */
    const std::vector<double>& getCoefficients() const { return coefficients; }

private:
    int validateHighPass() const;
    int validateBandPass() const;
    void allocateAndDesign (int noMemoryCode);
    double designTap (double m) const;

    int position = 0;
    Type type;
    int tapCount;
    int errorCode = noError;
    double sampleRate;
    double lowerEdge;
    double lambda;
    std::vector<double> coefficients;
    std::vector<double> history;
    double upperEdge = 0.0;
    double phi = 0.0;
};

} // namespace tarnwell
