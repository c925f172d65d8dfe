import { EmptyState, Panel } from "../../../foundation/components";
import { barHeight, seriesLabel, type DayCount } from "./rules";

/** Seven bars with their counts written above them; the figure's label reads every day out. */
export function CompletionChart({ series, today }: { series: readonly DayCount[]; today: string }) {
  const highest = Math.max(0, ...series.map((day) => day.count));
  return (
    <Panel title="近7天服务表现" className="workbench-chart">
      {highest === 0 ? (
        <EmptyState title="近7天尚无已验收记录" text="订单通过验收后将在此计入。" />
      ) : (
        <svg role="img" aria-label={seriesLabel(series)} viewBox="0 0 350 130" className="workbench-chart__svg">
          {series.map((day, index) => {
            const height = barHeight(day.count, highest);
            const x = 15 + index * 48;
            return (
              <g key={day.date} data-date={day.date}>
                <text x={x + 14} y={108 - height - 6} textAnchor="middle" className="workbench-chart__count">{`${day.count}单`}</text>
                <rect x={x} y={108 - height} width={28} height={height} rx={4} className="workbench-chart__bar" data-height={height} />
                <text x={x + 14} y={124} textAnchor="middle" className="workbench-chart__day">{day.date === today ? "今天" : day.date.slice(5)}</text>
              </g>
            );
          })}
        </svg>
      )}
    </Panel>
  );
}
