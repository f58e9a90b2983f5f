// Parks-McClellan (Remez exchange) design of linear-phase FIR filters.
#pragma once

constexpr int REMEZ_BANDPASS = 1;
constexpr int REMEZ_DIFFERENTIATOR = 2;
constexpr int REMEZ_HILBERT = 3;

// Points of the dense frequency grid per cosine term.
constexpr int REMEZ_GRID_DENSITY = 16;
constexpr int REMEZ_MAX_ITERATIONS = 40;

// Designs `count` taps into `taps`. `edges` holds 2 x `bands` ascending band
// edges in fractions of the sampling rate (0 to 0.5); `desired` and `weights`
// one value per band (for the differentiator `desired` is the slope). False,
// with the reason in the log, for a request that cannot be designed; after
// REMEZ_MAX_ITERATIONS without convergence the taps are still written.
bool REMEZ_Design(double *taps, int count, int bands, const double *edges,
                  const double *desired, const double *weights, int type);
