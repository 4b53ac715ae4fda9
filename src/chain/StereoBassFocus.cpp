/*
 * Runs the bass focus stage on the first two channels of the bass band. Each left and right pair
 * is split into mid and side, the side goes through a high-pass biquad, and the pair is rebuilt
 * from mid and the filtered side.
 */
#include "chain/StereoBassFocus.h"

#include "chain/Biquad.h"

namespace tarnwell
{

StereoBassFocus::StereoBassFocus (MasteringContext& c)
    : context (c)
{
}

void StereoBassFocus::run()
{
    auto& progress = context.progress;
    // The stage is counted and labelled by hand here, with its stage progress reset to 0.
    progress.stagesStarted.fetch_add (1);
    progress.setStageText ("Stereo bass focus channel");
    progress.stageProgress.store (0.0f);

    PassProgress pass (progress, context.numSamples, true, [] (float position) { return position; });
    focus (context.bassBand.getWritePointer (0), context.bassBand.getWritePointer (1), context.start,
           context.end, (double) context.settings.monoBassHz / context.sampleRate, pass);
}

void StereoBassFocus::focus (float* left, float* right, int start, int end, double normalisedFrequency,
                             PassProgress& progress)
{
    Biquad highPass;
    highPass.setHighPass (normalisedFrequency, 0.707, 0.0);

    progress.runForward (start, end,
                         [&] (int i)
                         {
                             const double l = left[i];
                             const double r = right[i];
                             const double mid = (r + l) * 0.5;
                             // This is (r − l) / 2. With l = 0.6 and r = 0.2, mid is 0.4 and the
                             // side is −0.2. A fully passed side (y = −0.2) restores 0.6 and 0.2,
                             // while a side the filter removes (y = 0) leaves both channels at
                             // 0.4, which is mono.
                             const auto negatedSide = (float) (mid - l);
                             const auto y = (float) highPass.process (negatedSide);
                             left[i] = (float) (mid - y);
                             right[i] = (float) (mid + y);
                         });
}

} // namespace tarnwell
