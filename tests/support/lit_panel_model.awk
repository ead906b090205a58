# The picture of a flat lit panel facing the camera (normal (0, 0, -1)),
# computed per pixel from what a scene prints after its run, as a plain PPM:
#   host: region NAME X Y W H
#   host: plane NAME X0 Y0 Z STEPX STEPY    (the panel's point at each pixel centre)
#   host: diffuse NAME R G B                (the material's diffuse colour)
#   host: light directional R G B DX DY DZ
#   host: light point R G B X Y Z RANGE A0 A1 A2
# Lighting is diffuse only, clamped per channel. A point light fades with the
# distance d up to its range by one of two rules (-v formula=...):
#   d3d9:   1 / (A0 + A1 d + A2 d^2)
#   legacy: A0 + A1 n + A2 n^2 with n = (RANGE - d) / RANGE, the rule of the
#           platform's own Direct3D 6 lights
# usage: awk -v name=NAME -v formula=d3d9|legacy -f lit_panel_model.awk HOST.LOG >MODEL.ppm
{ sub(/\r$/, "") }
$1 == "host:" && $2 == "region" && $3 == name { w = $6; h = $7 }
$1 == "host:" && $2 == "plane" && $3 == name { x0 = $4; y0 = $5; z0 = $6; sx = $7; sy = $8 }
$1 == "host:" && $2 == "diffuse" && $3 == name { dr = $4; dg = $5; db = $6 }
$1 == "host:" && $2 == "light" && $3 == "directional" {
  n = ++suns; sr[n] = $4; sg[n] = $5; sb[n] = $6
  len = sqrt($7 * $7 + $8 * $8 + $9 * $9); sz[n] = $9 / len
}
$1 == "host:" && $2 == "light" && $3 == "point" {
  n = ++points; pr[n] = $4; pg[n] = $5; pb[n] = $6; px[n] = $7; py[n] = $8; pz[n] = $9
  range[n] = $10; a0[n] = $11; a1[n] = $12; a2[n] = $13
}
function level(c) { return int((c > 1 ? 1 : c) * 255 + 0.5) }
END {
  if (!w || !h || !sx || (formula != "d3d9" && formula != "legacy")) exit 1
  print "P3"; print w, h; print 255
  for (y = 0; y < h; ++y) {
    line = ""
    for (x = 0; x < w; ++x) {
      X = x0 + x * sx; Y = y0 + y * sy
      r = g = b = 0
      for (i = 1; i <= suns; ++i) {
        # Towards the light is minus the direction; the normal is (0, 0, -1).
        ndl = sz[i] > 0 ? sz[i] : 0
        r += dr * sr[i] * ndl; g += dg * sg[i] * ndl; b += db * sb[i] * ndl
      }
      for (i = 1; i <= points; ++i) {
        vx = px[i] - X; vy = py[i] - Y; vz = pz[i] - z0
        d = sqrt(vx * vx + vy * vy + vz * vz)
        if (d > range[i] || vz >= 0) continue
        ndl = -vz / d
        if (formula == "legacy") {
          t = (range[i] - d) / range[i]; att = a0[i] + a1[i] * t + a2[i] * t * t
        } else
          att = 1 / (a0[i] + a1[i] * d + a2[i] * d * d)
        r += dr * pr[i] * ndl * att; g += dg * pg[i] * ndl * att; b += db * pb[i] * ndl * att
      }
      line = line level(r) " " level(g) " " level(b) " "
    }
    print line
  }
}
