#version 130
// Full-range BT.601 from three one-channel planes. A picture one pixel wide
// or high has empty chroma planes; it is drawn without colour difference.
in vec2 tex_coord;
uniform sampler2D tex_y;
uniform sampler2D tex_u;
uniform sampler2D tex_v;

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
  }
  vec3 rgb = vec3(y + 1.402 * v, y - 0.344 * u - 0.714 * v, y + 1.772 * u);
  gl_FragColor = vec4(clamp(rgb, 0.0, 1.0), 1.0);
}
