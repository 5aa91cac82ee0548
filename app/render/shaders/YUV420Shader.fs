#version 130
// BT.601 from three one-channel planes, in the range the stream signals:
// full_range 1 takes the samples as they stand, 0 (TV range) stretches luma
// 16-235 and chroma 16-240 to the whole scale. A picture one pixel wide or
// high has empty chroma planes; it is drawn without colour difference.
in vec2 tex_coord;
uniform sampler2D tex_y;
uniform sampler2D tex_u;
uniform sampler2D tex_v;
uniform int full_range;

void main() {
  float y = texture(tex_y, tex_coord).r;
  float u = 0.0;
  float v = 0.0;
  ivec2 luma = textureSize(tex_y, 0);
  ivec2 chroma = luma / 2;  // the chroma planes' size, as they are packed
  if (chroma.x > 0 && chroma.y > 0) {
    // Each chroma sample covers two luma columns and rows; an odd last
    // column or row has none of its own and takes its neighbour's.
    vec2 at = tex_coord * vec2(luma) / vec2(2 * chroma);
    u = texture(tex_u, at).r - 0.5;
    v = texture(tex_v, at).r - 0.5;
    if (full_range == 0) {
      // Centred on 128/255 rather than 0.5. Absent chroma stays 0: no
      // colour difference, not a faint cast.
      u = (u - 0.5 / 255.0) * (255.0 / 224.0);
      v = (v - 0.5 / 255.0) * (255.0 / 224.0);
    }
  }
  if (full_range == 0) y = (y - 16.0 / 255.0) * (255.0 / 219.0);
  vec3 rgb = vec3(y + 1.402 * v, y - 0.344 * u - 0.714 * v, y + 1.772 * u);
  gl_FragColor = vec4(clamp(rgb, 0.0, 1.0), 1.0);
}
